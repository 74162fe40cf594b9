// Whole hook calls in enforce mode where the hook's own reading used to give up: messages
// nested past the reader's limit, damaged settings and decisions files, secrets at the
// summary's cut or beside unusual characters, and user patterns written with ICU escapes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hook/Redactor.h"
#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

const std::string kMask(Redactor::mask);

std::string deepList() {
    return std::string(JSONFile::kMaxDepth + 1, '[') + "\"hidden\"" + std::string(JSONFile::kMaxDepth + 1, ']');
}

// A home in enforce mode, with the given user rules (JSON objects) when any.
struct EnforcingHome : HookHome {
    explicit EnforcingHome(const json& rules = json::array()) {
        writeSettings(json{{"mode", "enforce"}, {"customRules", rules}}.dump());
    }
    void writeSettings(const std::string& bytes) const {
        test::makeDirs(support());
        test::writeFile(support() + "/settings.json", bytes);
    }
    void writeDecisions(const std::string& bytes) const {
        test::makeDirs(support());
        test::writeFile(support() + "/decisions.json", bytes);
    }
    // The rule ids and reasons of the explain mode's matches, in order.
    std::vector<std::pair<std::string, std::string>> explainedMatches(const std::string& agent,
                                                                      const std::string& message) const {
        auto result = run({"--explain", "--agent", agent}, message);
        size_t split = result.out.find("\n]\n");
        EXPECT_NE(split, std::string::npos) << result.out;
        std::vector<std::pair<std::string, std::string>> matches;
        if (split == std::string::npos) return matches;
        auto list = JSONFile::decode(result.out.substr(0, split + 2));
        EXPECT_TRUE(list && list->is_array()) << result.out;
        if (!list || !list->is_array()) return matches;
        for (const auto& match : *list) matches.emplace_back(match["ruleId"], match["reason"]);
        return matches;
    }
};

json userRule(const std::string& id, const std::string& kind, const std::string& pattern) {
    return {{"id", id},         {"name", "Rule " + id}, {"kind", kind},          {"pattern", pattern},
            {"action", "block"}, {"severity", "high"},  {"agents", json::array()}, {"enabled", true}};
}

std::string claudeBash(const std::string& command) {
    return json{{"session_id", "s1"},
                {"hook_event_name", "PreToolUse"},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", command}}},
                {"cwd", "/tmp"}}
        .dump();
}

std::string claudeTool(const std::string& tool, const std::string& input) {
    return R"({"session_id":"s1","hook_event_name":"PreToolUse","cwd":"/tmp","tool_name":")" + tool +
           R"(","tool_input":)" + input + "}";
}

const std::string kDeepReason =
    "can't be checked: part of the request is nested more than 512 levels deep, too deep to check automatically";

TEST(FailClosedCli, DeepArgumentBesideASecretReadIsStopped) {
    EnforcingHome home;
    const std::string key = json(home.home() + "/.ssh/id_rsa").dump();
    struct Case {
        const char* name;
        std::string agent;
        std::string message;
        std::string denial;  // what the answer holds when the call is denied
    };
    const std::vector<Case> cases = {
        {"mcpTool", "claude", claudeTool("mcp__files__read_file", R"({"path":)" + key + R"(,"options":)" + deepList() + "}"),
         R"("permissionDecision":"deny")"},
        {"readTool", "claude", claudeTool("Read", R"({"file_path":)" + key + R"(,"x":{"y":)" + deepList() + "}}"),
         R"("permissionDecision":"deny")"},
        {"cursorMcpInputAsText", "cursor",
         json{{"hook_event_name", "beforeMCPExecution"},
              {"tool_name", "read_file"},
              {"tool_input", R"({"path":)" + key + R"(,"q":)" + deepList() + "}"}}
             .dump(),
         R"("permission":"deny")"},
    };
    for (const auto& c : cases) {
        auto result = home.run({"--agent", c.agent}, c.message);
        EXPECT_NE(result.out.find(c.denial), std::string::npos) << c.name << ": " << result.out;
        EXPECT_NE(result.out.find("SSH keys"), std::string::npos) << c.name << ": " << result.out;
        EXPECT_EQ(home.lastRecord().ruleId, "secret.ssh") << c.name;
        auto matches = home.explainedMatches(c.agent, c.message);
        ASSERT_EQ(matches.size(), 2u) << c.name;
        EXPECT_EQ(matches[0].first, "secret.ssh") << c.name;
        EXPECT_EQ(matches[1], std::make_pair(std::string("brask.oversize"), kDeepReason)) << c.name;
    }
}

TEST(FailClosedCli, DeepArgumentAloneIsAskedAbout) {
    EnforcingHome home;
    auto result = home.run({"--agent", "claude"},
                           claudeTool("mcp__notes__search", R"({"query":"todo","filter":)" + deepList() + "}"));
    EXPECT_NE(result.out.find(R"("permissionDecision":"ask")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Too large to check"), std::string::npos) << result.out;
    EventRecord record = home.lastRecord();
    EXPECT_EQ(record.ruleId, "brask.oversize");
    EXPECT_EQ(record.reason, kDeepReason);
}

TEST(FailClosedCli, SettingsWithOneBadByteKeepTheirFields) {
    const std::string rule = userRule("no-deploy", "commandPattern", "deploy").dump();
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"invalidUTF8", "\"caf\xe9\""},
        {"loneSurrogate", R"("\udc00 and \ud800")"},
        {"tooDeep", deepList()},
    };
    for (const auto& [name, damage] : damages) {
        EnforcingHome home;
        home.writeSettings(R"({"mode":"enforce","note":)" + damage + R"(,"customRules":[)" + rule + "]}");
        home.run({"--agent", "claude"}, claudeBash("deploy now"));
        EventRecord record = home.lastRecord();
        EXPECT_EQ(record.outcome, Outcome::blocked) << name;
        EXPECT_EQ(record.ruleId, "custom.no-deploy") << name;

        // The mode is the file's own too, not its fallback.
        home.writeSettings(R"({"mode":"observe","note":)" + damage + "}");
        home.run({"--agent", "claude"}, claudeBash("rm -rf /"));
        EXPECT_EQ(home.lastRecord().outcome, Outcome::observed) << name;
    }
}

TEST(FailClosedCli, SettingsFileThatCannotBeReadEnforces) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"truncated", R"({"mode":"observe","preset":)"},
        {"list", R"([{"mode":"observe"}])"},
        {"empty", ""},
        {"unclosedDeep", std::string(100000, '[')},
    };
    for (const auto& [name, bytes] : files) {
        EnforcingHome home;
        home.writeSettings(bytes);
        auto result = home.run({"--agent", "claude"}, claudeBash("rm -rf /"));
        EXPECT_NE(result.out.find(R"("permissionDecision":"deny")"), std::string::npos) << name << ": " << result.out;
        EXPECT_EQ(home.lastRecord().ruleId, "cmd.rm-critical") << name;
    }
    // Without any file the defaults hold, and they only observe.
    HookHome fresh;
    EXPECT_EQ(fresh.run({"--agent", "claude"}, claudeBash("rm -rf /")).out, "");
}

TEST(FailClosedCli, DecisionsFileWithOneBadEntryKeepsTheGoodOnes) {
    const std::string command = "git push --force origin main";
    auto remembered = [&](const std::string& id, const std::string& createdAt) {
        return json{{"id", id},          {"ruleId", "git.force-push"}, {"target", command}, {"allow", false},
                    {"scope", "everywhere"}, {"createdAt", createdAt}}
            .dump();
    };
    EnforcingHome home;
    // Without the book the force push is asked about.
    auto asked = home.run({"--agent", "claude"}, claudeBash(command));
    EXPECT_NE(asked.out.find(R"("permissionDecision":"ask")"), std::string::npos) << asked.out;

    home.writeDecisions(R"({"remembered":[)" + remembered("BAD", "2025-01-01T00:00:00.250Z") + "," +
                        remembered("GOOD", "2025-01-01T00:00:00Z") + R"(],"exceptions":[{"id":"X"}]})");
    auto result = home.run({"--agent", "claude"}, claudeBash(command));
    EXPECT_NE(result.out.find(R"("permissionDecision":"deny")"), std::string::npos) << result.out;
    EventRecord record = home.lastRecord();
    EXPECT_EQ(record.outcome, Outcome::blocked);
    EXPECT_EQ(record.via, Via::remembered);
}

TEST(FailClosedCli, SummaryMasksTheTokenTheCutDividesAndTokensBesideNumbers) {
    EnforcingHome home;
    const std::string token = "ghp_" + std::string(36, 'Q');
    // "echo " and the padding leave 4 characters of the token before the 2000-character cut.
    std::string pad(1990, 'a');
    home.run({"--agent", "claude"}, claudeBash("echo " + pad + " " + token + " done"));
    std::string summary = home.lastRecord().summary;
    EXPECT_EQ(summary, "echo " + pad + " " + kMask + "\u2026");
    EXPECT_EQ(summary.find("ghp_"), std::string::npos);

    home.run({"--agent", "claude"}, claudeBash("echo AKIAIOSFODNN7EXAMPLE\u00b2 \u2460" + token));
    EXPECT_EQ(home.lastRecord().summary, "echo " + kMask + "\u00b2 \u2460" + kMask);
}

TEST(FailClosedCli, UserRegexWrittenWithICUEscapesFires) {
    struct Case {
        std::string pattern;
        std::string command;
    };
    const std::vector<Case> cases = {
        {R"(\u0063\u0075\u0072\u006C\s+\S*evil)", "curl https://evil.example"},
        {R"(^[\u0041-\u005A]{3}\u0020)", "ABC x"},
        {R"(\uD83D\uDE00|\U0001F680)", "echo launch \U0001F680"},
        {R"(\N{CJK UNIFIED IDEOGRAPH-4E2D})", "echo \u4e2d"},
    };
    for (const auto& c : cases) {
        EnforcingHome home(json::array({userRule("icu", "regex", c.pattern)}));
        auto result = home.run({"--agent", "claude"}, claudeBash(c.command));
        EXPECT_NE(result.out.find("Rule icu"), std::string::npos) << c.pattern << ": " << result.out;
        EXPECT_EQ(home.lastRecord().ruleId, "custom.icu") << c.pattern;
    }
    // An escaped backslash before "u" is a backslash and a "u", as ICU reads it.
    EnforcingHome home(json::array({userRule("icu", "regex", R"(\\u0041)")}));
    home.run({"--agent", "claude"}, claudeBash("echo A"));
    EXPECT_EQ(home.lastRecord().outcome, Outcome::allowed);
    home.run({"--agent", "claude"}, claudeBash(R"(echo '\u0041')"));
    EXPECT_EQ(home.lastRecord().ruleId, "custom.icu");
}

// A "~name" of an account that does not exist is looked up like any other; where the system
// asks a name service loaded as a shared module, that lookup used to end the hook unanswered.
TEST(FailClosedCli, AnUnknownAccountsHomeLeavesTheRestOfTheLineJudged) {
    EnforcingHome home;
    struct Case {
        std::string command, rule;
    };
    const std::vector<Case> cases = {
        {"rm -rf /; ls ~kestro-no-such-user", "cmd.rm-critical"},
        {"echo ~\\a; rm -rf /", "cmd.rm-critical"},
        {"cat ~kestro-no-such-user/notes ~/.ssh/id_rsa", "secret.ssh"},
    };
    for (const auto& c : cases) {
        auto result = home.run({"--agent", "claude"}, claudeBash(c.command));
        EXPECT_EQ(result.exitCode, 0) << c.command << ": " << result.err;
        EXPECT_NE(result.out.find(R"("permissionDecision":"deny")"), std::string::npos) << c.command << ": "
                                                                                       << result.out;
        EXPECT_EQ(home.lastRecord().ruleId, c.rule) << c.command;
    }
}

}  // namespace
}  // namespace brask
