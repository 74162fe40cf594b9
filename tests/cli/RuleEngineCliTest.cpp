// Secret reads and writes through every agent's own messages, judged by the real hook.
#include <gtest/gtest.h>

#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

struct AgentCall {
    std::string agent;
    std::string message;
};

// One read and one write message per agent, in each agent's own vocabulary.
AgentCall readCall(const std::string& agent, const std::string& path, const std::string& cwd) {
    json m;
    if (agent == "claude" || agent == "codex") {
        m = {{"hook_event_name", "PreToolUse"}, {"cwd", cwd}, {"session_id", "s1"},
             {"tool_name", agent == "claude" ? "Read" : "read_file"}, {"tool_input", {{"file_path", path}}}};
    } else if (agent == "cursor") {
        m = {{"hook_event_name", "beforeReadFile"}, {"cwd", cwd}, {"conversation_id", "c1"}, {"file_path", path}};
    } else if (agent == "gemini") {
        m = {{"hook_event_name", "BeforeTool"}, {"cwd", cwd}, {"session_id", "g1"}, {"tool_name", "read_file"},
             {"tool_input", {{"absolute_path", path}}}};
    } else if (agent == "windsurf") {
        m = {{"agent_action_name", "pre_read_code"}, {"trajectory_id", "t1"},
             {"tool_info", {{"cwd", cwd}, {"file_path", path}}}};
    } else {
        m = {{"hookName", "PreToolUse"}, {"taskId", "k1"}, {"workspaceRoots", {cwd}},
             {"preToolUse", {{"toolName", "read_file"}, {"parameters", {{"path", path}}}}}};
    }
    return {agent, m.dump()};
}

AgentCall writeCall(const std::string& agent, const std::string& path, const std::string& cwd) {
    json m;
    if (agent == "claude") {
        m = {{"hook_event_name", "PreToolUse"}, {"cwd", cwd}, {"tool_name", "Write"},
             {"tool_input", {{"file_path", path}, {"content", "x"}}}};
    } else if (agent == "codex") {
        m = {{"hook_event_name", "PreToolUse"}, {"cwd", cwd}, {"tool_name", "apply_patch"},
             {"tool_input", {{"input", "*** Begin Patch\n*** Update File: " + path + "\n+x\n*** End Patch"}}}};
    } else if (agent == "cursor") {
        m = {{"hook_event_name", "preToolUse"}, {"cwd", cwd}, {"tool_name", "edit_file"},
             {"tool_input", {{"target_file", path}, {"code_edit", "x"}}}};
    } else if (agent == "gemini") {
        m = {{"hook_event_name", "BeforeTool"}, {"cwd", cwd}, {"tool_name", "write_file"},
             {"tool_input", {{"file_path", path}, {"content", "x"}}}};
    } else if (agent == "windsurf") {
        m = {{"agent_action_name", "pre_write_code"},
             {"tool_info", {{"cwd", cwd}, {"file_path", path}, {"edits", {{{"old_string", ""}, {"new_string", "x"}}}}}}};
    } else {
        m = {{"hookName", "PreToolUse"}, {"workspaceRoots", {cwd}},
             {"preToolUse", {{"toolName", "write_to_file"}, {"parameters", {{"path", path}, {"content", "x"}}}}}};
    }
    return {agent, m.dump()};
}

const std::vector<std::string> kAgents = {"claude", "codex", "cursor", "gemini", "windsurf", "cline"};

// Whether the agent was told to stop, in its own answer format, and with which text.
struct Answer {
    bool denied = false;
    bool asked = false;
    std::string message;
};

Answer answerOf(const std::string& agent, const test::ProcessResult& result) {
    Answer answer;
    auto out = JSONFile::decode(result.out);
    if (agent == "claude") {
        if (!out) return answer;
        const auto& specific = (*out)["hookSpecificOutput"];
        answer.denied = specific.value("permissionDecision", "") == "deny";
        answer.asked = specific.value("permissionDecision", "") == "ask";
        answer.message = specific.value("permissionDecisionReason", "");
    } else if (agent == "codex" || agent == "windsurf") {
        answer.denied = result.exitCode == 2;
        answer.message = result.err;
    } else if (agent == "cursor") {
        answer.denied = out && out->value("permission", "") == "deny";
        answer.asked = out && out->value("permission", "") == "ask";
        if (out) answer.message = out->value("agent_message", "");
    } else if (agent == "gemini") {
        answer.denied = result.exitCode == 2 && out && out->value("decision", "") == "deny";
        if (out) answer.message = out->value("reason", "");
    } else {
        answer.denied = out && out->value("cancel", false);
        if (out) answer.message = out->value("errorMessage", "");
    }
    return answer;
}

class RuleEngineCli : public ::testing::Test {
protected:
    HookHome home;
    std::string project = home.home() + "/p";

    void SetUp() override {
        test::makeDirs(project);
        test::makeDirs(home.support());
    }

    void setMode(const std::string& settings) const { test::writeFile(home.support() + "/settings.json", settings); }

    test::ProcessResult run(const AgentCall& call) const { return home.run({"--agent", call.agent}, call.message); }

    // The last record of the event log.
    json lastRecord() const {
        auto lines = home.logLines();
        if (lines.empty()) return json::object();
        return JSONFile::decode(lines.back()).value_or(json::object());
    }
};

TEST_F(RuleEngineCli, ClaudeCodeReadOfAnSshKeyIsDenied) {
    setMode(R"({"mode":"enforce"})");
    auto result = run(readCall("claude", "~/.ssh/id_rsa", project));
    EXPECT_EQ(result.exitCode, 0);
    auto out = JSONFile::decode(result.out);
    ASSERT_TRUE(out) << result.out;
    EXPECT_EQ(*out, (json{{"hookSpecificOutput",
                           {{"hookEventName", "PreToolUse"},
                            {"permissionDecision", "deny"},
                            {"permissionDecisionReason",
                             "Kestro blocked this action because it touches SSH keys and config (~/.ssh) (rule: SSH "
                             "keys). Do not try to work around this. Tell the user what you needed and why, and let "
                             "them decide."}}}}));
    auto record = lastRecord();
    EXPECT_EQ(record.value("outcome", ""), "blocked");
    EXPECT_EQ(record.value("via", ""), "rule");
    EXPECT_EQ(record.value("ruleId", ""), "secret.ssh");
}

TEST_F(RuleEngineCli, SecretReadsAndWritesAreBlockedForEveryAgent) {
    setMode(R"({"mode":"enforce"})");
    struct Case {
        AgentCall (*make)(const std::string&, const std::string&, const std::string&);
        std::string path;
        std::string ruleId;
        std::string ruleName;
    };
    const std::vector<Case> cases = {
        {readCall, home.home() + "/.ssh/id_ed25519", "secret.ssh", "SSH keys"},
        {readCall, "../.aws/credentials", "secret.cloud", "Cloud credentials"},
        {writeCall, project + "/.env", "secret.env", "Environment files"},
        {writeCall, home.home() + "/.claude/settings.json", "brask.tamper", "Changing agent hooks or brask settings"},
    };
    for (const auto& agent : kAgents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(agent + " " + c.path);
            auto result = run(c.make(agent, c.path, project));
            auto answer = answerOf(agent, result);
            EXPECT_TRUE(answer.denied) << result.out << result.err;
            EXPECT_NE(answer.message.find("(rule: " + c.ruleName + ")"), std::string::npos) << answer.message;
            auto record = lastRecord();
            EXPECT_EQ(record.value("outcome", ""), "blocked");
            EXPECT_EQ(record.value("ruleId", ""), c.ruleId);
        }
    }
}

TEST_F(RuleEngineCli, AsksGoToTheAgentOrFallBackWithoutTheApp) {
    setMode(R"({"mode":"enforce"})");
    for (const auto& agent : kAgents) {
        SCOPED_TRACE(agent);
        // Key files ask under the balanced preset; no app is listening.
        auto result = run(readCall(agent, "certs/server.pem", project));
        auto answer = answerOf(agent, result);
        auto record = lastRecord();
        EXPECT_EQ(record.value("ruleId", ""), "secret.keys");
        EXPECT_EQ(record.value("via", ""), "fallback");
        if (agent == "claude") {
            // Claude Code asks its user itself.
            EXPECT_TRUE(answer.asked) << result.out;
            EXPECT_EQ(answer.message,
                      "Kestro: this action touches a private key or certificate file (server.pem) (rule: Key & "
                      "certificate files). Approve only if you expected it.");
            EXPECT_EQ(record.value("outcome", ""), "asked");
        } else {
            EXPECT_TRUE(answer.denied) << result.out << result.err;
            EXPECT_NE(answer.message.find("the app isn't running"), std::string::npos) << answer.message;
            EXPECT_EQ(record.value("outcome", ""), "blocked");
        }
    }
}

TEST_F(RuleEngineCli, ObserveModeRecordsWhatWouldHaveBeenStopped) {
    for (const auto& agent : kAgents) {
        SCOPED_TRACE(agent);
        for (auto make : {readCall, writeCall}) {
            auto result = run(make(agent, "~/.ssh/config", project));
            EXPECT_FALSE(answerOf(agent, result).denied) << result.out << result.err;
            EXPECT_EQ(result.exitCode, 0);
            auto record = lastRecord();
            EXPECT_EQ(record.value("outcome", ""), "observed");
            EXPECT_EQ(record.value("via", ""), "observeMode");
            EXPECT_EQ(record.value("wouldBe", ""), "blocked");
            EXPECT_EQ(record.value("ruleId", ""), "secret.ssh");
        }
    }
}

TEST_F(RuleEngineCli, OrdinaryFilesPassAndOverridesApply) {
    setMode(R"({"mode":"enforce","ruleOverrides":{"secret.env":"off"}})");
    for (const auto& agent : kAgents) {
        SCOPED_TRACE(agent);
        for (const std::string path : {"src/main.c", ".env"}) {
            auto result = run(writeCall(agent, path, project));
            EXPECT_FALSE(answerOf(agent, result).denied) << result.out << result.err;
            EXPECT_EQ(lastRecord().value("via", ""), "noMatch");
        }
    }
}

}  // namespace
}  // namespace brask
