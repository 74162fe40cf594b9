// The bounds that keep one call's work in proportion to its line: the folder a line can
// enter, the work of the call's disk globs, and the brace words a line may make, each at its
// limit and past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Paths.h"
#include "platform/FileQueryCache.h"
#include "platform/Platform.h"
#include "rules/Expansion.h"
#include "rules/ShellLineFixture.h"
#include "shell/BraceExpansion.h"

namespace brask {
namespace {

using RuleEngine::FolderMove;

TEST(FolderLimits, AFolderPastThePathLimitsCannotBeEntered) {
    const std::string name255(platform::maxNameBytes, 'n');
    const std::string name256 = name255 + "n";
    // "/" and names of 255 bytes, up to exactly 4,096 bytes.
    std::string longest;
    while (longest.size() + 1 + name255.size() < platform::maxPathBytes) longest += "/" + name255;
    longest += "/" + std::string(platform::maxPathBytes - longest.size() - 1, 'm');
    ASSERT_EQ(longest.size(), platform::maxPathBytes);
    const std::string top = longest.substr(0, longest.rfind('/'));
    const std::string last = longest.substr(longest.rfind('/') + 1);

    EXPECT_EQ(RuleEngine::enterableFolder(longest, std::nullopt), longest);
    EXPECT_EQ(RuleEngine::enterableFolder(longest + "x", std::nullopt), std::nullopt);
    EXPECT_EQ(RuleEngine::enterableFolder(name255, "/p"), "/p/" + name255);
    EXPECT_EQ(RuleEngine::enterableFolder(name256, "/p"), std::nullopt);
    // What ".." takes back off does not count.
    EXPECT_EQ(RuleEngine::enterableFolder(name256 + "/..", "/p"), "/p");

    struct Case {
        std::string folder;
        std::string target;
        FolderMove move;
        std::string after;  // when moved
    };
    const std::vector<Case> cases{
        {top, last, FolderMove::moved, longest},
        {top, last + "x", FolderMove::unenterable, ""},
        {"/p", name255, FolderMove::moved, "/p/" + name255},
        {"/p", name256, FolderMove::unenterable, ""},
        {"/p", name256 + "/..", FolderMove::moved, "/p"},
        {"/p/q", "a/./b//c/", FolderMove::moved, "/p/q/a/b/c"},
        {"/p/q", "../..", FolderMove::moved, "/"},
        {"/", "../a", FolderMove::moved, "/a"},
        {"/p", "", FolderMove::moved, "/p"},
        // Texts that normalize reads in its own way go the long way.
        {"/p", "/abs", FolderMove::notInPlace, "/p"},
        {"/p", "~/x", FolderMove::notInPlace, "/p"},
        {"/p", "'quoted'", FolderMove::notInPlace, "/p"},
        {"relative", "a", FolderMove::notInPlace, "relative"},
    };
    for (const Case& c : cases) {
        std::string folder = c.folder;
        EXPECT_EQ(RuleEngine::moveFolder(folder, c.target), c.move) << c.folder.size() << " " << c.target;
        if (c.move == FolderMove::unenterable) continue;
        EXPECT_EQ(folder, c.after) << c.target;
        // Moved in place or not, the folder is the one normalize gives.
        if (c.move == FolderMove::moved) {
            EXPECT_EQ(folder, Paths::normalize(c.target, c.folder)) << c.target;
        }
    }
}

class GlobWork : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) test::makeDirs(dir / name);
        test::writeFile(dir / "b/x", "");
    }
    test::TempDir dir;
};

TEST_F(GlobWork, TheCallsGlobsStopWhenTheirWorkIsDone) {
    using Cache = platform::FileQueryCache;
    // The folder opened and its five entries (".", "..", a, b, c), then the three paths
    // a/x, b/x and c/x looked up.
    const int64_t cost = Cache::kGlobOpenCost + 5 + 3 * Cache::kGlobLookupCost;
    struct Case {
        int64_t budget;
        std::optional<std::vector<std::string>> matches;
        bool overBudget;
    };
    const std::vector<Case> cases{{cost, std::vector<std::string>{dir / "b/x"}, false},
                                  {cost - 1, std::vector<std::string>{dir / "b/x"}, true},
                                  {Cache::kGlobOpenCost + 5, std::nullopt, true},
                                  {0, std::nullopt, true}};
    for (const Case& c : cases) {
        Cache cache(Cache::kDefaultBudget, c.budget);
        bool overBudget = false;
        EXPECT_EQ(RuleEngine::diskGlob(dir / "*/x", 10, false, nullptr, &overBudget), c.matches) << c.budget;
        EXPECT_EQ(overBudget, c.overBudget) << c.budget;
        // A later glob of the same call has only what is left.
        if (c.overBudget) {
            EXPECT_EQ(RuleEngine::diskGlob(dir / "*", 10, false, nullptr, &overBudget), std::nullopt);
        }
    }
}

class GlobWorkOfALine : public test::ShellLineTest {
protected:
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) test::makeDirs(project() + "/" + name);
    }
};

TEST_F(GlobWorkOfALine, WordsPastTheCallsGlobWorkCouldMatchASecret) {
    using Cache = platform::FileQueryCache;
    // Enough for the first word alone: one folder and its entries, three lookups.
    Cache cache(Cache::kDefaultBudget, Cache::kGlobOpenCost + 5 + 3 * Cache::kGlobLookupCost);
    EXPECT_EQ(hitsOf("cat */x */y"),
              filled({{"secret.indirect", "reads \u201C*/y\u201D, a pattern that could match a secret file"},
                      {"brask.oversize",
                       "can't be checked: the call's wildcards reach too many files and folders to look them all up "
                       "on disk, \u201C*/y\u201D among them"}}));
}

TEST(BraceCount, WordsPastTheBudgetAreNotMade) {
    auto marked = [](const std::string& text) {
        std::string marks;
        for (char c : text) marks += c == '{' || c == '}' || c == ',' ? c : 'u';
        return ShellLexer::MarkedWord{text, marks};
    };
    std::string pairs;
    for (char c = 'a'; c < 'a' + 18; c += 2) pairs += std::string("{") + c + "," + char(c + 1) + "}";
    const std::string eight = pairs.substr(0, 40);  // 256 words
    struct Case {
        std::string word;
        size_t maxWords;
        std::optional<size_t> made;
    };
    const std::vector<Case> cases{{"{a,b}{c,d}", 4, 4},
                                  {"{a,b}{c,d}", 3, std::nullopt},
                                  {"x{a,{b,c}}y{1..3}", 9, 9},
                                  {"x{a,{b,c}}y{1..3}", 8, std::nullopt},
                                  {eight, ShellLexer::maxBraceWords, 256},
                                  {eight, 255, std::nullopt},
                                  {pairs, 1'000, std::nullopt},  // 512: past the words of one brace word
                                  {"{a,b}{}", 1, std::nullopt},
                                  {"{x}", 1, 1},
                                  {"{x}", 0, std::nullopt}};
    for (const Case& c : cases) {
        auto made = ShellLexer::expandBraces(marked(c.word), c.maxWords);
        EXPECT_EQ(made ? std::optional(made->size()) : std::nullopt, c.made) << c.word << " " << c.maxWords;
    }
    // Counting gives up where making would: 19,998 pairs chained.
    std::string chained;
    for (int k = 0; k < 19'998; ++k) chained += "{a,b}";
    EXPECT_EQ(ShellLexer::expandBraces(marked(chained)), std::nullopt);
}

}  // namespace
}  // namespace brask
