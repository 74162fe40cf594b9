// Thousands of random and mutated messages through every parser and the renderer: nothing
// may crash, hang or produce an event that cannot be written and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hook/Adapters.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

const std::vector<std::string> kKeys = {
    "hook_event_name", "cwd", "session_id", "permission_mode", "tool_name", "tool_input", "prompt", "hookName",
    "workspaceRoots", "taskId", "preToolUse", "postToolUse", "toolName", "parameters", "userPromptSubmit",
    "workspace_roots", "conversation_id", "command", "file_path", "mcp_server_name", "server", "url",
    "agent_action_name", "tool_info", "trajectory_id", "command_line", "edits", "new_string", "mcp_tool_name",
    "mcp_tool_arguments", "user_prompt", "cmd", "commandLine", "workdir", "dir_path", "input", "patch", "content",
    "new_source", "diff", "new_str", "glob", "include", "file_pattern", "pattern", "query", "regex", "arguments",
    "server_name", "paths", "file_paths", "files", "path", "absolute_path", "notebook_path", "filePath",
    "target_file", "directory", "file", "filename", "source", "destination", "FileName", "x"};

const std::vector<std::string> kTexts = {
    "", "PreToolUse", "PermissionRequest", "PostToolUse", "UserPromptSubmit", "SessionStart", "Setup", "BeforeTool",
    "AfterTool", "BeforeAgent", "TaskStart", "beforeShellExecution", "beforeMCPExecution", "beforeReadFile",
    "beforeSubmitPrompt", "preToolUse", "afterFileEdit", "afterShellExecution", "sessionEnd", "pre_run_command",
    "post_write_code", "pre_mcp_tool_use", "pre_user_prompt", "pre_read_code", "Bash", "apply_patch", "Read",
    "MultiEdit", "Glob", "Grep", "WebFetch", "mcp__github__create_issue", "mcp____", "use_mcp_tool", "shell",
    "bypassPermissions", "yolo", "rm -rf ~", "/", "..", "~/x", "$HOME/y", "sub/dir", "/Users/dev/app",
    "*** Update File: a\n*** Move to: b", "--- a/x\n+++ b/x", "+++ /dev/null", "{\"file_path\":\"/a\"}", "[1,2]",
    "{\"a\":", "ü “x” \xEF\xBF\xBD", "a\nb\tc", "'\"\\$`|&;<>()*?", "__", "-lc", "bash", "/bin/zsh"};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    json value(int depth) {
        switch (below(depth > 3 ? 6 : 9)) {
            case 0: return nullptr;
            case 1: return below(2) == 1;
            case 2: return static_cast<int64_t>(rng_()) - (1LL << 31);
            case 3: return std::uniform_real_distribution<double>(-1e20, 1e20)(rng_);
            case 4:
            case 5: return kTexts[below(kTexts.size())];
            case 6:
            case 7: return object(depth + 1);
            default: {
                json list = json::array();
                for (size_t i = below(5); i > 0; --i) list.push_back(value(depth + 1));
                return list;
            }
        }
    }

    json object(int depth) {
        json result = json::object();
        for (size_t i = below(8); i > 0; --i) result[kKeys[below(kKeys.size())]] = value(depth);
        return result;
    }

    std::string mutate(std::string text) {
        for (size_t n = 1 + below(4); n > 0; --n) {
            if (text.empty()) text = "{";
            size_t at = below(text.size());
            switch (below(6)) {
                case 0: text[at] = static_cast<char>(rng_()); break;
                case 1: text.insert(at, 1, "{}[]\",:\\"[below(8)]); break;
                case 2: text.erase(at, 1 + below(8)); break;
                case 3: text.insert(at, "\\ud800"); break;
                case 4: text.insert(at, text.substr(below(text.size()), below(32))); break;
                default: text.resize(at); break;
            }
        }
        return text;
    }

private:
    std::mt19937 rng_;
};

void check(Agent agent, const json& message) {
    const Adapters::Environment env = {{"PWD", "/pwd"}};
    ActionEvent event = Adapters::parse(agent, message, env);
    ASSERT_EQ(event.agent, agent);
    json encoded = event.toJSON();
    auto decoded = JSONFile::decode(JSONFile::encodeLine(encoded));
    ASSERT_TRUE(decoded);
    auto again = ActionEvent::fromJSON(*decoded);
    ASSERT_TRUE(again) << JSONFile::encodeLine(encoded);
    ASSERT_EQ(again->toJSON(), encoded);
    for (const Verdict& verdict : {Verdict::allow(), Verdict::allow(true), Verdict::deny("no / “x”"), Verdict::ask("?")}) {
        HookOutput output = Adapters::render(verdict, event);
        ASSERT_TRUE(output.exitCode == 0 || output.exitCode == 2);
        if (output.stdout.empty()) continue;
        auto answer = JSONFile::decode(output.stdout);
        ASSERT_TRUE(answer && answer->is_object()) << output.stdout;
    }
}

TEST(AdaptersFuzz, RandomMessages) {
    Generator generate(20251001);
    for (int i = 0; i < 2000; ++i) {
        json message = generate.object(0);
        for (Agent agent : allCases<Agent>()) {
            check(agent, message);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(AdaptersFuzz, MutatedMessages) {
    Generator generate(7);
    int objects = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = generate.mutate(JSONFile::encodeLine(generate.object(0)));
        auto message = JSONFile::decodeForeign(text);
        if (!message || !message->is_object()) continue;
        ++objects;
        check(static_cast<Agent>(generate.below(6)), *message);
        if (HasFatalFailure()) return;
    }
    // The mutations must leave enough whole objects to exercise the parsers.
    EXPECT_GT(objects, 300);
}

TEST(AdaptersFuzz, NonObjectsReadLeniently) {
    // A caller other than the runner may hand the parsers anything.
    for (const json& value : {json(), json(1), json("x"), json::array({json::object()})})
        for (Agent agent : allCases<Agent>()) check(agent, value);
}

// Each agent's message for a shell command before it runs.
json shellMessage(Agent agent, const std::string& command) {
    switch (agent) {
        case Agent::claude:
        case Agent::codex:
            return {{"hook_event_name", "PreToolUse"}, {"tool_name", "Bash"}, {"tool_input", {{"command", command}}}};
        case Agent::gemini:
            return {{"hook_event_name", "BeforeTool"},
                    {"tool_name", "run_shell_command"},
                    {"tool_input", {{"command", command}}}};
        case Agent::cline:
            return {{"hookName", "PreToolUse"},
                    {"preToolUse", {{"toolName", "execute_command"}, {"parameters", {{"command", command}}}}}};
        case Agent::cursor: return {{"hook_event_name", "beforeShellExecution"}, {"command", command}};
        case Agent::windsurf:
            return {{"agent_action_name", "pre_run_command"}, {"tool_info", {{"command_line", command}}}};
    }
    return json::object();
}

TEST(AdaptersFuzz, RealCommandLinesArriveUnchanged) {
    const std::string path = test::sourceDir() + "/../shared/corpora/shell_corpus.json";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "shell corpus not present";
    auto corpus = JSONFile::decode(test::readFile(path));
    ASSERT_TRUE(corpus && corpus->is_array());
    for (const auto& entry : *corpus) {
        if (!entry.is_string()) continue;
        const std::string command = entry.get<std::string>();
        for (Agent agent : allCases<Agent>()) {
            auto message = JSONFile::decodeForeign(JSONFile::encodeLine(shellMessage(agent, command)));
            ASSERT_TRUE(message);
            auto event = Adapters::parse(agent, *message, {{"PWD", "/Users/dev/app"}});
            ASSERT_EQ(event.kind, ActionKind::shell) << rawValue(agent);
            ASSERT_EQ(event.command, command) << rawValue(agent);
        }
    }
}

}  // namespace
}  // namespace brask
