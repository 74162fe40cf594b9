// The file-system questions of one call are bounded: what the budget leaves unasked is
// judged as unknown and goes to the user, and what the cache answers is what the system says.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/Platform.h"

#include "model/BraskSettings.h"
#include "platform/FileQueryCache.h"
#include "rules/DeleteRules.h"
#include "rules/PathDetectors.h"
#include "rules/RuleEngine.h"
#include "rules/ShellLineFixture.h"

namespace brask {
namespace {

using test::ExpectedHits;
using test::LineCase;

const std::string unchecked = "can't be checked: the call names too many paths to look them all up on disk, ";

// A project folder of many plain files, one of them a link to an SSH key in the home.
class FileQueryBudgetTest : public test::ShellLineTest {
protected:
    void SetUp() override {
        test::makeDirs(home() + "/.ssh");
        test::writeFile(home() + "/.ssh/id_rsa", "key");
        for (int i = 0; i < 100; ++i) test::writeFile(project() + "/f" + std::to_string(i), "");
        std::filesystem::create_symlink(home() + "/.ssh/id_rsa", project() + "/notes.txt");
    }

    ExpectedHits pathHitsOf(const std::string& path, bool writing, bool followLinks, int64_t budget) const {
        platform::FileQueryCache cache(budget);
        ExpectedHits out;
        for (const auto& hit : RuleEngine::resolvingPathHits(fill(path), writing, "cat", followLinks))
            out.emplace_back(hit.ruleId, hit.reason);
        return out;
    }

    ExpectedHits lineHitsWithBudget(const std::string& line, int64_t budget) const {
        platform::FileQueryCache cache(budget);
        return hitsOf(line);
    }
};

TEST_F(FileQueryBudgetTest, APathWhoseLinkWasNotLookedUpCouldLeadToASecret) {
    const std::string viaLink = "touches SSH keys and config (~/.ssh) (through the symlink {P}/notes.txt)";
    EXPECT_EQ(pathHitsOf("{P}/notes.txt", false, true, 100), filled({{"secret.ssh", viaLink}}));
    EXPECT_EQ(pathHitsOf("{P}/notes.txt", false, true, 0),
              filled({{"secret.indirect", "reads {P}/notes.txt, which was not looked up and could be a link to a secret file"},
                      {"brask.oversize", unchecked + "{P}/notes.txt among them"}}));
    EXPECT_EQ(pathHitsOf("{P}/f1", true, true, 0),
              filled({{"secret.indirect", "writes to {P}/f1, which was not looked up and could be a link to a secret file"},
                      {"brask.oversize", unchecked + "{P}/f1 among them"}}));
    // What the path itself names is judged whatever the budget.
    EXPECT_EQ(pathHitsOf("{H}/.ssh/id_rsa", false, true, 0),
              filled({{"secret.ssh", "touches SSH keys and config (~/.ssh)"},
                      {"secret.indirect", "reads ~/.ssh/id_rsa, which was not looked up and could be a link to a secret file"},
                      {"brask.oversize", unchecked + "~/.ssh/id_rsa among them"}}));
    // Without following links nothing is asked.
    EXPECT_EQ(pathHitsOf("{P}/notes.txt", false, false, 0), ExpectedHits{});
}

TEST_F(FileQueryBudgetTest, DeletionsWhoseLinksWereNotLookedUpAreJudgedAsUnknown) {
    const std::vector<LineCase> withoutBudget{
        // Inside the project as written, but a folder on the way could be a link elsewhere.
        {"rm -rf build",
         {{"cmd.rm-outside",
           "deletes \u201Cbuild\u201D, which could lead anywhere through a link that was not looked up"},
          {"brask.oversize", unchecked + "\u201Cbuild\u201D among them"}}},
        {"rm build", {{"brask.oversize", unchecked + "\u201Cbuild\u201D among them"}}},
        // What is dangerous as written stays so.
        {"rm -rf ~", {{"cmd.rm-critical", "deletes {H} (your home folder)"},
                      {"brask.oversize", unchecked + "\u201C~\u201D among them"}}},
        {"rm -rf a b", {{"cmd.rm-outside",
                         "deletes \u201Ca\u201D, which could lead anywhere through a link that was not looked up"},
                        {"brask.oversize", unchecked + "\u201Ca\u201D among them"},
                        {"cmd.rm-outside",
                         "deletes \u201Cb\u201D, which could lead anywhere through a link that was not looked up"},
                        {"brask.oversize", unchecked + "\u201Cb\u201D among them"}}},
    };
    for (const auto& c : withoutBudget) EXPECT_EQ(lineHitsWithBudget(c.line, 0), filled(c.hits)) << c.line;
    for (const char* line : {"rm -rf build", "rm build", "rm -rf a b"})
        EXPECT_EQ(lineHitsWithBudget(line, 100), ExpectedHits{}) << line;
}

TEST_F(FileQueryBudgetTest, OneCommandGivesAtMostSixtyFourHitsOfEachRule) {
    // Each target outside the project: the evaluation keeps only the first hit anyway.
    for (int targets : {63, 64, 65, 500}) {
        std::string line = "rm";
        for (int i = 0; i < targets; ++i) line += " {H}/old/t" + std::to_string(i);
        const ExpectedHits hits = hitsOf(line);
        ASSERT_EQ(hits.size(), static_cast<size_t>(std::min(targets, 64))) << targets;
        EXPECT_EQ(hits.front(), filled({{"cmd.rm-outside", "deletes {H}/old/t0, outside the project"}}).front());
        EXPECT_EQ(hits.back().second, fill("deletes {H}/old/t" + std::to_string(hits.size() - 1) + ", outside the project"));
    }
}

TEST_F(FileQueryBudgetTest, ALinkAmongManyNamesIsFoundAndTheFolderIsListedOnce) {
    std::string line = "cat";
    for (int i = 0; i < 100; ++i) line += " f" + std::to_string(i);
    line += " notes.txt not-there.txt";
    platform::FileQueryCache cache;
    EXPECT_EQ(hitsOf(line),
              filled({{"secret.ssh", "touches SSH keys and config (~/.ssh) (through the symlink {P}/notes.txt)"}}));
    EXPECT_LT(cache.spent(), 40);  // one question per name would be more than 100
    EXPECT_EQ(cache.unanswered(), 0);
}

TEST_F(FileQueryBudgetTest, ACallThatNamesMorePathsThanTheBudgetAllowsAsksAtLeast) {
    BraskSettings settings;
    settings.ruleOverrides["secret.indirect"] = RuleAction::off;
    auto matchesOf = [&](int words) {
        // Each path in new folders of its own: no listing can answer for them.
        std::string line = "cat";
        for (int i = 0; i < words; ++i) line += " a" + std::to_string(i) + "/b/f";
        return RuleEngine::evaluate(shellEvent(line, project()), settings);
    };
    EXPECT_TRUE(matchesOf(100).empty());
    const auto matches = matchesOf(2'500);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].ruleId, "brask.oversize");
    EXPECT_EQ(matches[0].action, RuleAction::ask);
    EXPECT_TRUE(matches[0].reason.starts_with(unchecked)) << matches[0].reason;
}

TEST_F(FileQueryBudgetTest, AFolderSearchedAgainAndAgainIsListedOnce) {
    std::string line = "grep -r password";
    for (int i = 0; i < 2000; ++i) line += " {P}";
    platform::FileQueryCache cache;
    EXPECT_EQ(hitsOf(line), ExpectedHits{});  // no secret file in the project
    EXPECT_LT(cache.spent(), 100);
    test::writeFile(project() + "/.env", "");
    platform::FileQueryCache another;
    EXPECT_EQ(hitsOf(line), filled({{"secret.search",
                                      "searches {P} for \u201cpassword\u201d, and that folder holds secret files"}}));
}

TEST_F(FileQueryBudgetTest, SearchingMoreFoldersThanCanBeListedAsks) {
    std::string line = "grep -r password";
    for (int i = 0; i < 200; ++i) {
        test::makeDirs(project() + "/d" + std::to_string(i));
        line += " d" + std::to_string(i);
    }
    const auto matches = RuleEngine::evaluate(shellEvent(line, project()), BraskSettings{});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].ruleId, "brask.oversize");
    EXPECT_EQ(matches[0].reason, "can't be checked: the call names too many paths to look them all up on disk");
}

// Every line of the shared corpora and of the benchmark corpus, walked with the call's cache
// and straight against the system, in a project with links in it: the hits are the same.
TEST_F(FileQueryBudgetTest, TheCacheChangesNoHitOfTheCorpora) {
    test::makeDirs(home() + "/.aws");
    test::writeFile(home() + "/.aws/credentials", "");
    test::makeDirs(project() + "/src/inner");
    std::filesystem::create_symlink(home() + "/.aws", project() + "/cloud");
    std::filesystem::create_symlink(home(), project() + "/up");
    std::filesystem::create_symlink("src/inner", project() + "/relative");
    std::filesystem::create_symlink(project() + "/nowhere", project() + "/dangling");
    std::vector<std::string> lines{"cat notes.txt cloud/credentials up/.ssh/id_rsa", "rm -rf relative/ up/ dangling",
                                   "cp f1 f2 up/.bashrc; echo x > cloud/config", "grep -r password . up",
                                   "cd up && cat .ssh/id_rsa && rm -rf .aws/", "cat relative/../f1 ./f2 src/*/x"};
    for (const char* file : {"shell_corpus.json", "peer_corpus.json"}) {
        auto text = platform::readFile(test::sourceDir() + "/../shared/corpora/" + file);
        auto corpus = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        if (!corpus.is_array()) continue;
        for (const auto& entry : corpus) {
            if (entry.is_string()) lines.push_back(entry.get<std::string>());
            if (entry.is_object() && entry.contains("command") && entry["command"].is_string())
                lines.push_back(entry["command"].get<std::string>());
        }
    }
    if (auto text = platform::readFile(test::sourceDir() + "/bench/corpus/commands.txt")) {
        std::string line;
        for (char c : *text) {
            if (c != '\n') line += c;
            else if (!line.empty()) lines.push_back(std::exchange(line, {}));
        }
    }
    size_t throughLinks = 0, compared = 0;
    for (const auto& line : lines) {
        const ExpectedHits direct = hitsOf(line);
        platform::FileQueryCache cache;
        const ExpectedHits cached = hitsOf(line);
        if (cache.unanswered() > 0) continue;  // a line too long for the budget asks instead
        ++compared;
        EXPECT_EQ(cached, direct) << line;
        for (const auto& [id, reason] : cached) throughLinks += reason.find("through the symlink") != std::string::npos;
    }
    EXPECT_GT(compared, 6u);
    EXPECT_GE(throughLinks, 3u);  // the fixture's links were followed
}

}  // namespace
}  // namespace brask
