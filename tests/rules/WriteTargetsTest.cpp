#include <gtest/gtest.h>

#include "rules/WriteTargets.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

std::vector<std::string> targetsOf(const std::string& line) {
    auto parsed = ShellLexer::parse(line);
    if (parsed.commands.empty()) return {};
    return writeTargets(parsed.commands.back());
}

TEST(WriteTargets, ByProgram) {
    struct Case {
        std::string line;
        std::vector<std::string> targets;
    };
    const std::vector<Case> cases{
        {"echo x > a >> b", {"a", "b"}},
        {"tee -a x y", {"x", "y"}},
        {"cat f | tee", {}},
        {"cp a b dir", {"dir"}},
        {"mv a", {}},
        {"ln -s target link", {"link"}},
        {"rsync -a src/ dst/", {"dst/"}},
        {"install -m 755 tool /usr/local/bin/tool", {"/usr/local/bin/tool"}},
        {"ditto a b", {"b"}},
        {"sed -i '' 's/a/b/' f", {"", "s/a/b/", "f"}},
        {"sed -i.bak s/a/b/ f", {"s/a/b/", "f"}},
        {"sed -n p f", {}},
        {"perl -pi -e 's/a/b/' f", {"s/a/b/", "f"}},
        {"perl -pie x f", {"x", "f"}},
        {"ruby -pi -e x f", {}},
        {"ruby -i -e x f", {"x", "f"}},
        {"gsed --in-place=.bak x f", {"x", "f"}},
        {"sed --in-place x f", {"x", "f"}},
        {"dd if=a of=b bs=1", {"b"}},
        {"dd if=a of= of=c", {"", "c"}},
        {"truncate -s 0 log", {"0", "log"}},
        {"cat a > out", {"out"}},
        {"vim notes", {}},
        {"Tee x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(targetsOf(c.line), c.targets) << c.line;
}

TEST(WriteTargets, WorldWritableModes) {
    for (const char* mode : {"777", "666", "0777", "1777", "0002", "7777", "003", "o+w", "a=rw", "go+rwx", "ugo=rwx",
                             "u+x,o+w", "a+w,o-w", ",o+w", "oa+w"})
        EXPECT_TRUE(worldWritable(mode)) << mode;
    for (const char* mode : {"755", "644", "0755", "2", "22", "", "u+w", "+w", "=rw", "o-w", "g+w", "a+rx", "o", "0775",
                             "o-w,a", "ug+w", "o+x,", "7a7"})
        EXPECT_FALSE(worldWritable(mode)) << mode;
}

}  // namespace
}  // namespace brask::RuleEngine
