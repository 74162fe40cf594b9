// Blocks through the real program: each agent's channels, the explain mode, and messages
// that must be read however they are written (a lone surrogate, nesting beyond the limit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

// A home whose settings block every shell command that matches the pattern.
struct BlockingHome : test::HookHome {
    explicit BlockingHome(const std::string& pattern) {
        json rule{{"id", "5D0C8E2A-1F3B-4C7D-9E6A-0B1C2D3E4F50"},
                  {"name", "Stop here"},
                  {"kind", "regex"},
                  {"pattern", pattern},
                  {"action", "block"},
                  {"severity", "high"},
                  {"agents", json::array()},
                  {"enabled", true}};
        test::makeDirs(support());
        test::writeFile(support() + "/settings.json", json{{"mode", "enforce"}, {"customRules", {rule}}}.dump());
    }
};

std::string example(const std::string& agent) {
    return test::readFile(test::sourceDir() + "/examples/" + agent + "-bash.json");
}

TEST(HookCommandLine, EachAgentReceivesABlockInItsOwnForm) {
    BlockingHome home(".");
    for (std::string agent : {"codex", "windsurf"}) {
        auto result = home.run({"--agent", agent}, example(agent));
        EXPECT_EQ(result.out, "") << agent;
        EXPECT_EQ(result.exitCode, 2) << agent;
        EXPECT_GT(result.err.size(), 1u) << agent;
        EXPECT_EQ(result.err.back(), '\n') << agent;
    }
    // The message names each example's own command, so it is taken from the answer and the
    // answer is then compared byte for byte with the form that message must take.
    struct Case {
        std::string agent;
        std::string messageAt;  // where the answer carries the message
        std::string form;       // "@M" stands for the message as a JSON string
        bool messageOnStderr;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"claude", "/hookSpecificOutput/permissionDecisionReason",
         R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":@M}})",
         false, 0},
        {"cursor", "/agent_message", R"({"agent_message":@M,"permission":"deny","user_message":@M})", false, 0},
        {"gemini", "/reason", R"({"decision":"deny","reason":@M})", true, 2},
        {"cline", "/errorMessage", R"({"cancel":true,"errorMessage":@M})", false, 0},
    };
    for (const auto& c : cases) {
        auto result = home.run({"--agent", c.agent}, example(c.agent));
        auto answer = JSONFile::decode(result.out);
        ASSERT_TRUE(answer && answer->contains(json::json_pointer(c.messageAt))) << c.agent << ": " << result.out;
        std::string message = answer->at(json::json_pointer(c.messageAt));
        EXPECT_FALSE(message.empty()) << c.agent;
        std::string expected = test::replaceMarks(c.form, {{"@M", JSONFile::encodeLine(json(message))}});
        EXPECT_EQ(result.out, expected + "\n") << c.agent;
        EXPECT_EQ(result.err, c.messageOnStderr ? message + "\n" : "") << c.agent;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.agent;
    }
    EXPECT_EQ(home.logLines().size(), 6u);
}

TEST(HookCommandLine, ExplainShowsABlockWithoutAnsweringOrLogging) {
    BlockingHome home("cat ");
    auto result = home.run({"--agent", "gemini", "--explain"}, example("gemini"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    size_t exitLine = result.out.rfind("exit=");
    ASSERT_NE(exitLine, std::string::npos);
    EXPECT_EQ(result.out.compare(exitLine, 15, "exit=2 stdout={"), 0) << result.out;
    EXPECT_EQ(result.out.back(), '\n');
    // The matches and the record come first, pretty-printed with "/" escaped.
    std::string head = result.out.substr(0, exitLine);
    size_t split = head.find("\n]\n");
    ASSERT_NE(split, std::string::npos) << head;
    auto matches = JSONFile::decode(head.substr(0, split + 2));
    ASSERT_TRUE(matches && matches->is_array() && !matches->empty()) << head;
    bool mine = false;
    for (const auto& match : *matches) mine = mine || match["ruleName"] == "Stop here";
    EXPECT_TRUE(mine) << head;
    auto record = JSONFile::decode(head.substr(split + 3));
    ASSERT_TRUE(record) << head;
    EXPECT_EQ((*record)["outcome"], "blocked");
    EXPECT_NE(head.find("cat ~\\/.ssh\\/id_rsa"), std::string::npos);
    EXPECT_TRUE(home.logLines().empty());
}

TEST(HookCommandLine, CommandWithALoneSurrogateIsJudged) {
    BlockingHome home("rm -rf");
    auto result = home.run(
        {"--agent", "codex"},
        R"({"hook_event_name":"PreToolUse","cwd":"/tmp","tool_name":"Bash","tool_input":{"command":"rm -rf ~ \ud800"}})");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(home.logLines().size(), 1u);
}

TEST(HookCommandLine, MessageNestedBeyondTheLimitIsJudgedAndCannotPassAsChecked) {
    // What nests deeper than the reader goes is kept as text: the rest of the message is
    // judged as usual, and the call also counts as one that could not be fully checked.
    BlockingHome home("rm -rf");
    std::string deep = std::string(JSONFile::kMaxDepth + 1, '[') + std::string(JSONFile::kMaxDepth + 1, ']');
    std::string message = R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"rm -rf ~"},"x":)" +
                          deep + "}";
    auto result = home.run({"--agent", "codex"}, message);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Wipe home or system folders"), std::string::npos) << result.err;
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(home.logLines().size(), 1u);
}

}  // namespace
}  // namespace brask
