#include <gtest/gtest.h>

#include <filesystem>

#include "rules/PathDetectors.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using RuleEngine::Hit;
using RuleEngine::PathCandidate;

using test::commandOf;

TEST(PathDetectors, PathCandidates) {
    struct Case {
        std::string line;
        std::vector<PathCandidate> expected;
    };
    const std::vector<Case> cases = {
        {"cp --target-directory=/tmp a.txt x=~/.ssh/id > out.log < in.txt",
         {{"/tmp", false},
          {"a.txt", false},
          {"~/.ssh/id", false},
          {"x=~/.ssh/id", false},
          {"out.log", true},
          {"in.txt", false}}},
        {"ls /a=b/c", {{"/a=b/c", false}}},
        {"dd of=/dev/disk2", {{"/dev/disk2", false}, {"of=/dev/disk2", false}}},
        {"head -n 20 f", {{"f", false}}},
        {"curl -d @body $U", {{"body", false}, {"$U", false}}},
        {"diff <(sort a) b", {{"b", false}}},
        {"git clone ssh://h/r x", {{"clone", false}, {"x", false}}},
        {"cat \\<x @ \u0663\u0664", {{"x", false}}},  // "<" and "@" removed; Arabic-Indic digits
        {"tee -a log --file=", {{"log", false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::pathCandidates(commandOf(c.line)), c.expected) << c.line;
}

class PathHitsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedEnv home{"KESTRO_HOME_OVERRIDE", dir.path()};
    test::ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", std::nullopt};
    std::string h = dir.path();
};

TEST_F(PathHitsTest, SecretsReadAndWritten) {
    EXPECT_EQ(RuleEngine::pathHits(h + "/.ssh/id_rsa", false, "cat"),
              (std::vector<Hit>{{"secret.ssh", "touches SSH keys and config (~/.ssh)"}}));
    EXPECT_EQ(RuleEngine::pathHits(h + "/.ssh/id_rsa", true, ""),
              (std::vector<Hit>{{"secret.ssh", "writes to SSH keys and config (~/.ssh)"}}));
    EXPECT_TRUE(RuleEngine::pathHits(h + "/notes.txt", true, std::nullopt).empty());
}

TEST_F(PathHitsTest, AgentSettingsChangedByProgramsAndWrites) {
    const std::string settings = h + "/.claude/settings.json";
    const std::vector<Hit> tamper = {
        {"brask.tamper", "changes ~/.claude/settings.json, which controls agent hooks or the brask itself"}};
    EXPECT_TRUE(RuleEngine::pathHits(settings, false, std::nullopt).empty());
    EXPECT_TRUE(RuleEngine::pathHits(settings, false, "cat").empty());
    EXPECT_TRUE(RuleEngine::pathHits(settings, false, "jq").empty());
    EXPECT_EQ(RuleEngine::pathHits(settings, false, "vim"), tamper);
    EXPECT_EQ(RuleEngine::pathHits(settings, true, std::nullopt), tamper);
    EXPECT_EQ(RuleEngine::pathHits(settings, true, ""), tamper);
    // Both at once: a secret inside the support folder.
    auto both = RuleEngine::pathHits(h + "/Library/Application Support/Kestro/.env", true, std::nullopt);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].ruleId, "secret.env");
    EXPECT_EQ(both[1].ruleId, "brask.tamper");
}

TEST_F(PathHitsTest, LinksAreFollowedOnRequestOneLevel) {
    test::makeDirs(h + "/.aws");
    test::writeFile(h + "/.aws/credentials", "");
    std::filesystem::create_symlink(h + "/.aws/credentials", h + "/notes.txt");
    EXPECT_EQ(RuleEngine::resolvingPathHits(h + "/notes.txt", false, std::nullopt, true),
              (std::vector<Hit>{{"secret.cloud", "touches AWS credentials (~/.aws) (through the symlink ~/notes.txt)"}}));
    EXPECT_TRUE(RuleEngine::resolvingPathHits(h + "/notes.txt", false, std::nullopt, false).empty());

    // The link's own hits come first, then its target's.
    std::filesystem::create_symlink(h + "/.aws/credentials", h + "/.env");
    auto hits = RuleEngine::resolvingPathHits(h + "/.env", false, "cat", true);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].ruleId, "secret.env");
    EXPECT_EQ(hits[1].reason, "touches AWS credentials (~/.aws) (through the symlink ~/.env)");

    // A link to itself names nothing further.
    std::filesystem::create_symlink(h + "/loop", h + "/loop");
    EXPECT_TRUE(RuleEngine::resolvingPathHits(h + "/loop", false, std::nullopt, true).empty());
}

TEST(PathDetectors, DownloadedFiles) {
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"curl -fsSLo /tmp/a.sh $U", {"/tmp/a.sh"}},
        {"curl --output=x.tgz $U", {"x.tgz"}},
        {"curl --output x.tgz $U", {"x.tgz"}},
        {"curl $U > page.html", {"page.html"}},
        {"curl -o - $U", {}},
        {"curl -O file:///tmp/tool.sh?v=2", {"tool.sh"}},
        {"curl -sSLO https://h/a.sh https://h/b.sh?x", {"a.sh", "b.sh"}},
        {"curl -o", {}},
        {"curl https://h/x.sh", {}},
        {"wget file:///tmp/get.sh", {"get.sh"}},
        {"wget -qO- file:///tmp/get.sh", {}},
        {"wget -O - file:///tmp/get.sh", {}},
        {"wget -O out.sh file:///tmp/get.sh", {"out.sh"}},
        {"wget --output-document=o.sh $U", {"o.sh"}},
        {"wget https://h/??", {"h"}},
        {"fetch $U", {}},
        {"cat https://h/x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleEngine::downloadedFiles(commandOf(c.line)), c.expected) << c.line;
}

TEST(PathDetectors, Decoders) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"base64 -d", true},          {"base64 --decode", true},       {"base64 -D", true},
        {"gbase64 -di", true},        {"base32 -d", true},             {"base64 --decode=x", true},
        {"base64 file", false},       {"base64 --debug", false},       {"openssl base64 -d", true},
        {"openssl enc -d -aes-256-cbc", true}, {"openssl enc -aes-256-cbc", false}, {"openssl -d", false},
        {"xxd -r -p", true},          {"xxd -rp", true},               {"xxd file", false},
        {"xxd --r", false},           {"uudecode f", true},            {"cat -d", false},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(RuleEngine::isDecoder(commandOf(line)), expected) << line;
}

}  // namespace
}  // namespace brask
