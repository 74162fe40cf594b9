// Whole hook calls through the real program with a private home: the answer on the three
// channels and the record the event log received.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hook/Redactor.h"
#include "ipc/BraskServer.h"
#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

std::string claudeBash(const std::string& command, const std::string& event = "PreToolUse") {
    json message{{"session_id", "s1"},
                 {"hook_event_name", event},
                 {"tool_name", "Bash"},
                 {"tool_input", {{"command", command}}},
                 {"cwd", "/tmp"}};
    return message.dump();
}

EventRecord onlyRecord(const HookHome& home) {
    auto lines = home.logLines();
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() != 1) return {};
    auto value = JSONFile::decode(lines[0]);
    auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
    EXPECT_TRUE(record) << lines[0];
    return record.value_or(EventRecord{});
}

std::optional<std::vector<std::string>> rootReasons() {
    if (geteuid() != 0) return std::nullopt;
    return std::vector<std::string>{"agent runs as root"};
}

TEST(DecisionCli, WithoutSettingsEveryCallIsLoggedAndAllowed) {
    HookHome home;
    auto result = home.run({"--agent", "claude"}, claudeBash("ls -la"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.agent, Agent::claude);
    EXPECT_EQ(r.hookEvent, "PreToolUse");
    EXPECT_EQ(r.kind, ActionKind::shell);
    EXPECT_EQ(r.tool, "Bash");
    EXPECT_EQ(r.summary, "ls -la");
    EXPECT_EQ(r.cwd, "/tmp");
    EXPECT_EQ(r.sessionId, "s1");
    EXPECT_EQ(r.outcome, Outcome::allowed);
    EXPECT_EQ(r.via, Via::noMatch);
    EXPECT_EQ(r.unsafe, rootReasons());
    EXPECT_TRUE(r.latencyMs);
}

TEST(DecisionCli, MessagesThatAreNotObjectsLeaveNoRecord) {
    HookHome home;
    for (std::string input : {"", "null", "[1]", "42", "{\"a\":"}) {
        auto result = home.run({"--agent", "gemini"}, input);
        EXPECT_EQ(result.out, "{}\n") << input;
        EXPECT_EQ(result.exitCode, 0);
    }
    EXPECT_TRUE(home.logLines().empty());
}

TEST(DecisionCli, LoggedSummaryIsMaskedAndCut) {
    HookHome home;
    std::string command = "mysql -u root -phunter2 shop " + std::string(2500, 'x');
    home.run({"--agent", "codex"}, claudeBash(command));
    EventRecord r = onlyRecord(home);
    std::string kept = "mysql -u root -p" + std::string(Redactor::mask) + " shop ";
    EXPECT_EQ(r.summary, kept + std::string(2000 - 29, 'x') + "\u2026");
    EXPECT_EQ(r.summary.find("hunter2"), std::string::npos);
}

TEST(DecisionCli, PromptsAreNotScannedForUnsafeLaunches) {
    HookHome home;
    json prompt{{"session_id", "s1"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt", "hello"}, {"cwd", "/tmp"},
                {"permission_mode", "bypassPermissions"}};
    home.run({"--agent", "claude"}, prompt.dump());
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.summary, "Prompt (5 characters)");
    ASSERT_TRUE(r.unsafe);
    EXPECT_EQ(r.unsafe->size(), 1u);
}

TEST(DecisionCli, ExplainPrintsMatchesRecordAndExitLineWithoutLogging) {
    HookHome home;
    auto result = home.run({"--agent", "gemini", "--explain"}, claudeBash("ls /var/log"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.substr(0, 3), "[]\n");
    const std::string exitLine = "exit=0 stdout={} stderr=\n";
    ASSERT_GE(result.out.size(), exitLine.size());
    EXPECT_EQ(result.out.substr(result.out.size() - exitLine.size()), exitLine);
    std::string recordText = result.out.substr(3, result.out.size() - 3 - exitLine.size());
    EXPECT_NE(recordText.find("\"summary\": \"ls \\/var\\/log\""), std::string::npos) << recordText;
    auto record = JSONFile::decode(recordText);
    ASSERT_TRUE(record);
    EXPECT_TRUE(EventRecord::fromJSON(*record));
    EXPECT_TRUE(home.logLines().empty());

    result = home.run({"--agent", "claude", "--explain"}, "");
    EXPECT_EQ(result.out, "[]\nexit=0 stdout= stderr=\n");
}

std::string readKey(const HookHome& home) {
    json message{{"session_id", "s1"},
                 {"hook_event_name", "PreToolUse"},
                 {"tool_name", "Read"},
                 {"tool_input", {{"file_path", home.home() + "/.ssh/id_rsa"}}},
                 {"cwd", "/tmp"}};
    return message.dump();
}

TEST(DecisionCli, DamagedSupportFilesFailClosed) {
    // Reading a private key blocks under the default preset. A settings file that is there
    // but cannot be read as settings gives every fallback, enforce mode among them; one
    // that can be read keeps its fields, however damaged the rest.
    std::string deep(200000, '[');
    struct Row {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    const std::vector<Row> rows = {
        {"truncated", "{\"mode\":\"observe\",\"askTimeout\":", Outcome::blocked},
        {"notUTF8", "{\"mode\":\"observe\",\"x\":\"\xff\xfe\"}", Outcome::observed},
        {"deep", deep, Outcome::blocked},
        {"deepInside", "{\"mode\":\"observe\",\"customRules\":" + deep + "}", Outcome::blocked},
        {"deepClosed", "{\"mode\":\"observe\",\"customRules\":" + deep + std::string(200000, ']') + "}",
         Outcome::observed},
        {"binary", std::string("\0\1\2\3", 4), Outcome::blocked},
        {"wrongTypes", R"({"mode":7,"askTimeout":"x","customRules":{"a":1},"ruleOverrides":[1],"pausedUntil":true})",
         Outcome::blocked},
        {"huge", "{\"mode\":\"enforce\",\"pad\":\"" + std::string(30 << 20, 'p') + "\"}", Outcome::blocked},
    };
    for (const auto& row : rows) {
        HookHome home;
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", row.bytes);
        test::writeFile(home.support() + "/decisions.json", row.bytes);
        auto result = home.run({"--agent", "codex"}, readKey(home));
        EXPECT_EQ(result.exitCode, row.outcome == Outcome::blocked ? 2 : 0) << row.name;
        EventRecord r = onlyRecord(home);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        EXPECT_EQ(r.ruleId, "secret.ssh") << row.name;
    }

    // A pipe planted in place of the files is not waited on, and counts as a damaged file.
    HookHome home;
    test::makeDirs(home.support());
    ASSERT_EQ(mkfifo((home.support() + "/settings.json").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((home.support() + "/decisions.json").c_str(), 0600), 0);
    home.run({"--agent", "codex"}, readKey(home));
    EXPECT_EQ(onlyRecord(home).outcome, Outcome::blocked);
}

TEST(DecisionCli, LargeMessageIsAnsweredWithoutCopiesOfItsContent) {
    HookHome home;
    const size_t size = 40 << 20;
    json message{{"session_id", "s1"},
                 {"hook_event_name", "PreToolUse"},
                 {"tool_name", "Write"},
                 {"tool_input", {{"file_path", "/tmp/big.txt"}, {"content", std::string(size, 'c')}}},
                 {"cwd", "/tmp"}};
    auto result = home.run({"--agent", "claude"}, message.dump());
    EXPECT_EQ(result.exitCode, 0);
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.summary, "/tmp/big.txt");
    EXPECT_EQ(r.ruleId, "brask.oversize");
    EXPECT_EQ(r.outcome, Outcome::observed);
#if !defined(__SANITIZE_ADDRESS__)
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(static_cast<size_t>(usage.ru_maxrss) * 1024, 5 * size);
#endif
}


// The user's rule that blocks "rm -rf", with the settings' other keys given as JSON text.
std::string settingsWithRule(const std::string& otherKeys, const std::string& action = "block") {
    std::string rule = R"({"id":"no-rm","name":"No rm","kind":"commandPattern","pattern":"rm -rf","action":")" +
                       action + R"(","severity":"high","agents":[],"enabled":true})";
    return "{" + otherKeys + (otherKeys.empty() ? "" : ",") + "\"customRules\":[" + rule + "]}";
}

void writeSettings(const HookHome& home, const std::string& text) {
    test::makeDirs(home.support());
    test::writeFile(home.support() + "/settings.json", text);
}

const std::string kRuleBlock =
    "Kestro blocked this action because it matches your rule \u201cNo rm\u201d (rule: No rm). Do not try to work "
    "around this. Tell the user what you needed and why, and let them decide.";

std::string messageFor(const std::string& agent, const std::string& command) {
    if (agent == "cursor")
        return json{{"conversation_id", "c"}, {"hook_event_name", "beforeShellExecution"}, {"command", command},
                    {"cwd", "/tmp"}}
            .dump();
    if (agent == "gemini")
        return json{{"session_id", "g"}, {"cwd", "/tmp"}, {"hook_event_name", "BeforeTool"},
                    {"tool_name", "run_shell_command"}, {"tool_input", {{"command", command}}}}
            .dump();
    if (agent == "cline")
        return json{{"hookName", "PreToolUse"}, {"taskId", "t"}, {"workspaceRoots", {"/tmp"}},
                    {"preToolUse", {{"toolName", "execute_command"}, {"parameters", {{"command", command}}}}}}
            .dump();
    if (agent == "windsurf")
        return json{{"agent_action_name", "pre_run_command"}, {"trajectory_id", "w"},
                    {"tool_info", {{"command_line", command}, {"cwd", "/tmp"}}}}
            .dump();
    return claudeBash(command);
}

std::string compact(const json& value) { return JSONFile::encodeLine(value); }

TEST(DecisionCli, EnforcedBlockIsAnsweredInEachAgentsOwnForm) {
    HookHome home;
    writeSettings(home, settingsWithRule("\"mode\":\"enforce\""));
    struct Row {
        std::string agent, out, err;
        int exitCode;
    };
    const std::vector<Row> rows = {
        {"claude",
         compact({{"hookSpecificOutput",
                   {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"},
                    {"permissionDecisionReason", kRuleBlock}}}}) +
             "\n",
         "", 0},
        {"codex", "", kRuleBlock + "\n", 2},
        {"windsurf", "", kRuleBlock + "\n", 2},
        {"gemini", compact({{"decision", "deny"}, {"reason", kRuleBlock}}) + "\n", kRuleBlock + "\n", 2},
        {"cursor",
         compact({{"agent_message", kRuleBlock}, {"permission", "deny"}, {"user_message", kRuleBlock}}) + "\n", "", 0},
        {"cline", compact({{"cancel", true}, {"errorMessage", kRuleBlock}}) + "\n", "", 0},
    };
    for (const auto& row : rows) {
        auto result = home.run({"--agent", row.agent}, messageFor(row.agent, "rm -rf build"));
        EXPECT_EQ(result.out, row.out) << row.agent;
        EXPECT_EQ(result.err, row.err) << row.agent;
        EXPECT_EQ(result.exitCode, row.exitCode) << row.agent;
    }
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), rows.size());
    auto record = EventRecord::fromJSON(*JSONFile::decode(lines.back()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, Outcome::blocked);
    EXPECT_EQ(record->via, Via::rule);
    EXPECT_EQ(record->ruleId, "custom.no-rm");
    EXPECT_EQ(record->ruleName, "No rm");
    EXPECT_EQ(record->reason, "matches your rule \u201cNo rm\u201d");
    EXPECT_EQ(record->severity, Severity::high);
}

TEST(DecisionCli, SettingsFallbacksDecideTheMode) {
    struct Row {
        const char* name;
        std::string settings;
        Outcome outcome;
    };
    const std::vector<Row> rows = {
        {"modeMissing", settingsWithRule(""), Outcome::blocked},
        {"modeMisspelled", settingsWithRule("\"mode\":\"Observe\""), Outcome::blocked},
        {"observe", settingsWithRule("\"mode\":\"observe\""), Outcome::observed},
        {"otherFieldsUnreadable",
         settingsWithRule(R"("mode":"enforce","askTimeout":"30","pausedUntil":"2999-01-01T00:00:00.5Z","ruleOverrides":{"a":"nope"})"),
         Outcome::blocked},
        // One broken user rule empties the list, so nothing matches.
        {"brokenRule", R"({"mode":"enforce","customRules":[{"id":"no-rm","name":"No rm","kind":"commandPattern",)"
                       R"("pattern":"rm -rf","action":"block","severity":"high","agents":[]}]})",
         Outcome::allowed},
    };
    for (const auto& row : rows) {
        HookHome home;
        writeSettings(home, row.settings);
        home.run({"--agent", "codex"}, claudeBash("rm -rf build"));
        EventRecord r = onlyRecord(home);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        if (row.outcome == Outcome::observed) {
            EXPECT_EQ(r.via, Via::observeMode);
            EXPECT_EQ(r.wouldBe, Outcome::blocked);
        }
    }
}

TEST(DecisionCli, ExceptionsApplyFromEveryEntryThatDecodes) {
    const std::string exception =
        R"({"id":"8D1F3C52-6C1B-4F0E-9B1A-2B7E8C9D0A11","note":"cleanup","createdAt":"2025-01-01T00:00:00Z",)"
        R"("expiresAt":"2999-01-01T00:00:00Z","ruleId":"custom.no-rm"})";
    struct Row {
        const char* name;
        std::string decisions;
        Outcome outcome;
        Via via;
    };
    const std::vector<Row> rows = {
        {"whole", R"({"remembered":[],"exceptions":[)" + exception + "]}", Outcome::allowed, Via::exception},
        {"oneBadEntry", R"({"remembered":[{"id":"x"}],"exceptions":[)" + exception + "]}", Outcome::allowed,
         Via::exception},
        {"rememberedMissing", R"({"exceptions":[)" + exception + "]}", Outcome::blocked, Via::rule},
    };
    for (const auto& row : rows) {
        HookHome home;
        writeSettings(home, settingsWithRule("\"mode\":\"enforce\""));
        test::writeFile(home.support() + "/decisions.json", row.decisions);
        home.run({"--agent", "claude"}, claudeBash("rm -rf build"));
        EventRecord r = onlyRecord(home);
        EXPECT_EQ(r.outcome, row.outcome) << row.name;
        EXPECT_EQ(r.via, row.via) << row.name;
        EXPECT_EQ(r.ruleId, "custom.no-rm") << row.name;
    }
}

TEST(DecisionCli, AskWithoutTheApp) {
    const std::string ask =
        "Kestro: this action matches your rule \u201cNo rm\u201d (rule: No rm). Approve only if you expected it.";
    const std::string noApp =
        " Kestro needs the user's approval for this, but the app isn't running. Ask the user to open Kestro and try "
        "again.";
    HookHome home;
    writeSettings(home, settingsWithRule("\"mode\":\"enforce\"", "ask"));
    std::map<std::string, std::string> env{{"KESTRO_SOCKET_OVERRIDE", home.home() + "/no.sock"}};

    // An agent with its own prompt asks there.
    auto result = home.run({"--agent", "claude"}, claudeBash("rm -rf build"), env);
    EXPECT_EQ(result.out, compact({{"hookSpecificOutput",
                                    {{"hookEventName", "PreToolUse"}, {"permissionDecision", "ask"},
                                     {"permissionDecisionReason", ask}}}}) +
                              "\n");
    // One without falls back to blocking.
    result = home.run({"--agent", "gemini"}, messageFor("gemini", "rm -rf build"), env);
    EXPECT_EQ(result.err, kRuleBlock + noApp + "\n");
    EXPECT_EQ(result.exitCode, 2);

    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 2u);
    auto first = EventRecord::fromJSON(*JSONFile::decode(lines[0]));
    auto second = EventRecord::fromJSON(*JSONFile::decode(lines[1]));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->outcome, Outcome::asked);
    EXPECT_EQ(first->via, Via::fallback);
    EXPECT_EQ(second->outcome, Outcome::blocked);
    EXPECT_EQ(second->via, Via::fallback);
}

TEST(DecisionCli, ExplainShowsAnEnforcedBlock) {
    HookHome home;
    writeSettings(home, settingsWithRule("\"mode\":\"enforce\""));
    auto result = home.run({"--agent", "gemini", "--explain"}, messageFor("gemini", "rm -rf build"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::string exitLine =
        "exit=2 stdout=" + compact({{"decision", "deny"}, {"reason", kRuleBlock}}) + " stderr=" + kRuleBlock + "\n";
    ASSERT_GE(result.out.size(), exitLine.size());
    EXPECT_EQ(result.out.substr(result.out.size() - exitLine.size()), exitLine);
    EXPECT_NE(result.out.find("\"ruleId\": \"custom.no-rm\""), std::string::npos);
    EXPECT_NE(result.out.find("\"outcome\": \"blocked\""), std::string::npos);
    EXPECT_TRUE(home.logLines().empty());
}

TEST(DecisionCli, AskThroughTheApp) {
    HookHome home;
    writeSettings(home, settingsWithRule("\"mode\":\"enforce\",\"askTimeout\":1", "ask"));
    const std::string socket = home.home() + "/app.sock";
    std::mutex lock;
    std::vector<AskRequest> requests;
    AskReply reply{"allow", AskReply::Scope::once, std::nullopt};
    auto server = BraskServer::create(socket, [&](const AskRequest& request, BraskServer::ReplyFunction send) {
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back(request);
        send(reply);
    });
    server->start();
    std::map<std::string, std::string> env{{"KESTRO_SOCKET_OVERRIDE", socket}};
    const std::string message = claudeBash("rm -rf build --token=abc123");

    struct Row {
        std::string decision;
        std::optional<bool> timedOut;
        std::string out;
        Outcome outcome;
        Via via;
    };
    auto deny = [](const std::string& text) {
        return compact({{"hookSpecificOutput",
                         {{"hookEventName", "PreToolUse"}, {"permissionDecision", "deny"},
                          {"permissionDecisionReason", text}}}}) +
               "\n";
    };
    const std::vector<Row> rows = {
        {"allow", std::nullopt,
         compact({{"hookSpecificOutput",
                   {{"hookEventName", "PreToolUse"}, {"permissionDecision", "allow"},
                    {"permissionDecisionReason", "Approved in Kestro."}}}}) +
             "\n",
         Outcome::allowed, Via::user},
        {"Allow", false,
         deny("The user declined this action in Kestro (No rm). Do not retry it another way; ask the user how to "
              "proceed."),
         Outcome::blocked, Via::user},
        {"block", true, deny(kRuleBlock + " (No answer in time.)"), Outcome::blocked,
         Via::timeout},
    };
    for (const auto& row : rows) {
        {
            std::lock_guard<std::mutex> guard(lock);
            reply = AskReply{row.decision, AskReply::Scope::once, row.timedOut};
        }
        auto result = home.run({"--agent", "claude"}, message, env);
        EXPECT_EQ(result.out, row.out) << row.decision;
        EXPECT_EQ(result.exitCode, 0);
    }
    server->stop();

    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        auto record = EventRecord::fromJSON(*JSONFile::decode(lines[i]));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->outcome, rows[i].outcome) << i;
        EXPECT_EQ(record->via, rows[i].via) << i;
    }
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(requests.size(), rows.size());
    const AskRequest& request = requests[0];
    EXPECT_EQ(request.timeout, 5);
    EXPECT_EQ(request.target, "rm -rf build --token=abc123");
    EXPECT_EQ(request.summary, "rm -rf build --token=" + std::string(Redactor::mask));
    EXPECT_EQ(request.match.ruleId, "custom.no-rm");
    EXPECT_TRUE(request.otherMatches.empty());
    EXPECT_EQ(request.agent, Agent::claude);
}

}  // namespace
}  // namespace brask
