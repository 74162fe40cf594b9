/*
 * Checks how user-defined rules are matched against one action event through
 * RuleEngine::customMatches, and the glob matcher behind it through RuleEngine::globMatch. Rules
 * come from the rule helper, whose defaults are the ask action, high severity, every agent and
 * enabled; events work in /p with the home pinned to /Users/u. Path globs are tried on the call's
 * paths or the path words of a shell command, command patterns on shell commands, and regexes on
 * the call's target text, each matching rule giving one match in rule order.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "rules/CustomRules.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using enum RuleAction;
using Kind = CustomRuleKind;

// The display name is "Rule " followed by the id, and it reappears in the match reason; an empty
// agent list lets every agent match, as the cases without agents show.
CustomRule rule(std::string id, Kind kind, std::string pattern, RuleAction action = ask,
                std::vector<Agent> agents = {}, bool enabled = true) {
    // Positional braces, so the values must follow CustomRule's field order: id, name, kind,
    // pattern, action, severity, agents, enabled.
    return {id, "Rule " + id, kind, std::move(pattern), action, Severity::high, std::move(agents), enabled};
}

class CustomRulesTest : public ::testing::Test {
protected:
    // Only the environment changes; "~" in globs and commands then expands to /Users/u, the folder
    // the tilde cases compare against.
    test::ScopedEnv home{"KESTRO_HOME_OVERRIDE", std::string("/Users/u")};

    static ActionEvent event(ActionKind kind, std::vector<std::string> paths = {}, Agent agent = Agent::claude) {
        ActionEvent e(agent, "PreToolUse", Phase::preAction, "Read", kind, "/p", "/p");
        e.paths = std::move(paths);
        return e;
    }

    static std::vector<std::string> ids(const std::vector<RuleMatch>& matches) {
        std::vector<std::string> result;
        for (const auto& m : matches) result.push_back(m.ruleId);
        return result;
    }

    static bool matches(const ActionEvent& e, const CustomRule& r) { return !RuleEngine::customMatches(e, {r}).empty(); }
};

TEST_F(CustomRulesTest, MatchCarriesTheRulesOwnValues) {
    auto r = rule("abc", Kind::pathGlob, "*.pem", block);
    // The severity is changed after the helper so the test shows the match copies the rule's own
    // value; the id gains the "custom." prefix and the category is "custom".
    r.severity = Severity::low;
    auto result = RuleEngine::customMatches(event(ActionKind::read, {"keys/server.pem"}), {r});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], (RuleMatch{"custom.abc", "Rule abc", "custom", Severity::low, block,
                                    "matches your rule \u201cRule abc\u201d"}));
}

TEST_F(CustomRulesTest, DisabledOffAndOtherAgentsNeverMatch) {
    auto read = event(ActionKind::read, {"/p/a.pem"}, Agent::cursor);
    EXPECT_FALSE(matches(read, rule("a", Kind::pathGlob, "*.pem", ask, {}, false)));
    EXPECT_FALSE(matches(read, rule("a", Kind::pathGlob, "*.pem", off)));
    EXPECT_FALSE(matches(read, rule("a", Kind::pathGlob, "*.pem", ask, {Agent::claude, Agent::codex})));
    EXPECT_TRUE(matches(read, rule("a", Kind::pathGlob, "*.pem", ask, {Agent::claude, Agent::cursor})));
    // Surrounding spaces and tabs are trimmed from the pattern, and an allow rule still produces a
    // match, unlike the off action above.
    EXPECT_TRUE(matches(read, rule("a", Kind::pathGlob, "  *.pem\t", allow)));
    // A pattern of only whitespace is treated as empty and matches nothing, as a glob and as a
    // regex alike.
    EXPECT_FALSE(matches(read, rule("a", Kind::pathGlob, " \t ")));
    EXPECT_FALSE(matches(read, rule("a", Kind::regex, "   ")));
}

TEST_F(CustomRulesTest, PathGlobs) {
    struct Case {
        std::string pattern;
        std::string path;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"*.pem", "/p/keys/server.pem", true},
        {"keys/*.pem", "/p/keys/server.pem", false},
        {"/p/keys/*.pem", "/p/keys/server.pem", true},
        {"~/secrets/**", "/Users/u/secrets/a/b.txt", true},
        {"/p/*/x.txt", "/p/a/x.txt", true},
        {"/p/*/x.txt", "/p/a/b/x.txt", true},
        {"/p/**/x.txt", "/p/a/b/x.txt", true},
        {"/p/**/*.txt", "/p/a.txt", false},
        {"/p/**/[ab].txt", "/p/x/[ab].txt", true},  // brackets are literal in the "**" form
        {"/p/**/[ab].txt", "/p/x/a.txt", false},
        {"/p/**/x.txt", "/p/x.txt", false},
        {"/p/**/x.txt", "/q/p/a/x.txt", false},
        {"/p/**x.txt", "/p/ax.txt", true},
        {"**/package-lock.json", "/p/a/package-lock.json", true},
        {"**/package-lock.json", "/p/a/package-lock.json.bak", false},
        {"**.json", "/p/a/b.json", true},
        {"**.json", "/p/a.json/b", false},
        {"/p/**/a?.txt", "/p/x/ab.txt", true},
        {"/p/**/a?.txt", "/p/x/a/.txt", false},
        {"/p/**/*.TXT", "/p/x/a.txt", false},
        {".env", "/p/.env", true},
        {"*", "/p/.env", true},  // a star matches a leading dot
        {"[ab].txt", "/p/b.txt", true},
        {"\\*.txt", "/p/*.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(event(ActionKind::read, {c.path}), rule("g", Kind::pathGlob, c.pattern)), c.expected)
            << c.pattern << " against " << c.path;
    // An event with no paths offers nothing to match, so even "*" fails.
    EXPECT_FALSE(matches(event(ActionKind::read), rule("g", Kind::pathGlob, "*")));  // no candidates
}

TEST_F(CustomRulesTest, GlobsWithDoubleStarsStayFast) {
    // "/b" followed by 5000 'a's: the pattern's final "b" can never match at the end, and the
    // seven "**a" pieces can split the run of 'a's in a huge number of ways.
    std::string path = "/b" + std::string(5000, 'a');
    auto start = std::chrono::steady_clock::now();
    // Fails late after much backtracking; a search that gives up counts as a match.
    EXPECT_TRUE(RuleEngine::globMatch("/**a**a**a**a**a**a**a**b", path));
    // A loose five-second bound that catches exponential running time rather than measuring speed.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST_F(CustomRulesTest, PathGlobsSeeTheWordsOfShellCommands) {
    auto shell = event(ActionKind::shell);
    auto envRule = rule("e", Kind::pathGlob, ".env");
    shell.command = "cat ./.env";
    EXPECT_TRUE(matches(shell, envRule));
    // Here ".env" sits in an assignment and reaches cat only through $F; neither counts as a path
    // word, so the rule stays quiet.
    shell.command = "F=.env; cat $F";
    EXPECT_FALSE(matches(shell, envRule));
    shell.command = "echo $(cat ../p/.env) > /tmp/out";
    EXPECT_TRUE(matches(shell, envRule));
    EXPECT_TRUE(matches(shell, rule("o", Kind::pathGlob, "/tmp/*")));
    shell.command = "cat ~/keys/a.pem";
    EXPECT_TRUE(matches(shell, rule("k", Kind::pathGlob, "~/keys/*.pem")));
}

TEST_F(CustomRulesTest, CommandPatternsOnlyForShellCalls) {
    auto shell = event(ActionKind::shell);
    shell.command = "psql -c 'drop table users'";
    // Command patterns match as substrings regardless of case: "DROP TABLE" finds "drop table",
    // while one extra letter finds nothing.
    EXPECT_TRUE(matches(shell, rule("d", Kind::commandPattern, "DROP TABLE")));
    EXPECT_FALSE(matches(shell, rule("d", Kind::commandPattern, "DROP TABLES")));
    auto read = event(ActionKind::read, {"/p/drop table"});
    // A read whose path contains the text is not checked, since command patterns apply to shell
    // calls alone.
    EXPECT_FALSE(matches(read, rule("d", Kind::commandPattern, "DROP TABLE")));
}

TEST_F(CustomRulesTest, RegexesOverTheTarget) {
    auto shell = event(ActionKind::shell);
    shell.command = "git push origin main";
    EXPECT_TRUE(matches(shell, rule("r", Kind::regex, "^git push")));
    EXPECT_FALSE(matches(shell, rule("r", Kind::regex, "^GIT push")));
    // Regexes are case-sensitive unless the pattern opts in with (?i); a malformed pattern gives
    // no match instead of an error.
    EXPECT_TRUE(matches(shell, rule("r", Kind::regex, "(?i)^GIT push")));
    EXPECT_FALSE(matches(shell, rule("r", Kind::regex, "(unclosed")));

    auto read = event(ActionKind::read, {"/p/a", "/p/b"});
    // For a read the target is the paths joined by one space, so a single anchored regex can span
    // both.
    EXPECT_TRUE(matches(read, rule("r", Kind::regex, "^/p/a /p/b$")));
    auto web = event(ActionKind::web);
    web.url = "https://example.com/x";
    EXPECT_TRUE(matches(web, rule("r", Kind::regex, "^https://example\\.com/")));
}

TEST_F(CustomRulesTest, MalformedAndCatastrophicRegexesLeaveOtherRulesWorking) {
    auto shell = event(ActionKind::shell);
    // 100,000 'a's then "!": "(a+)+$" cannot truly match, yet its search backtracks so long that
    // it is abandoned and counted as a match; the malformed "(a+" is skipped, and the plain
    // pattern still finds "aaa!" regardless of case.
    shell.command = std::string(100'000, 'a') + "!";
    std::vector<CustomRule> rules = {rule("bad", Kind::regex, "(a+"), rule("slow", Kind::regex, "(a+)+$"),
                                     rule("plain", Kind::commandPattern, "AAA!")};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ids(RuleEngine::customMatches(shell, rules)), (std::vector<std::string>{"custom.slow", "custom.plain"}));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);

    // Without the "!" the slow regex matches for real, and with no 'a' at all it fails quickly and
    // gives no match.
    shell.command = std::string(100'000, 'a');
    EXPECT_EQ(ids(RuleEngine::customMatches(shell, {rules[1]})), std::vector<std::string>{"custom.slow"});
    shell.command = std::string(100'000, 'b');
    EXPECT_TRUE(RuleEngine::customMatches(shell, {rules[1]}).empty());
}

TEST_F(CustomRulesTest, EveryMatchingRuleCountsInOrder) {
    // Every matching rule is returned in the order of the rule list, whatever its action: the
    // regex "env" matches inside "/p/.env", and "*.txt" does not.
    auto read = event(ActionKind::read, {"/p/.env"});
    std::vector<CustomRule> rules = {rule("one", Kind::regex, "env", block), rule("two", Kind::pathGlob, ".env", observe),
                                     rule("three", Kind::pathGlob, "*.txt")};
    EXPECT_EQ(ids(RuleEngine::customMatches(read, rules)), (std::vector<std::string>{"custom.one", "custom.two"}));
}

// The path globs see the call's paths one at a time: each glob on every path until it
// matches, whatever the other globs have matched.
TEST_F(CustomRulesTest, PathGlobsEachSeeEveryPathUntilTheyMatch) {
    auto shell = event(ActionKind::shell);
    shell.command = "cat a.txt; cp b.pem /backup/; ls /p/lock/package-lock.json";
    std::vector<CustomRule> rules = {rule("txt", Kind::pathGlob, "*.txt"), rule("none", Kind::pathGlob, "*.none"),
                                     rule("lock", Kind::pathGlob, "**/package-lock.json"),
                                     rule("other", Kind::pathGlob, "x", ask, {Agent::codex}),
                                     rule("pem", Kind::pathGlob, "/p/*.pem")};
    EXPECT_EQ(ids(RuleEngine::customMatches(shell, rules)),
              (std::vector<std::string>{"custom.txt", "custom.lock", "custom.pem"}));
}

}  // namespace
}  // namespace brask
