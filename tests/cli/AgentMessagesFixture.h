#pragma once
// A private home in enforce mode, where agents' messages are run through the real hook and
// each answer is checked against the record it logged and the agent's own form of answer.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "model/Enums.h"
#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask::test {

struct MessageCase {
    MessageCase(std::string agent, std::string message, std::string ruleId, std::string reason = {})
        : agent(std::move(agent)), message(std::move(message)), ruleId(std::move(ruleId)), reason(std::move(reason)) {}

    std::string agent;
    std::string message;  // {H}: the home folder, {P}: the project
    std::string ruleId;   // empty: the call passes
    std::string reason;   // when given, the logged reason of the rule (marks as in the message)
    std::optional<ActionKind> kind;  // when given, the logged kind of the call
};

class AgentMessagesCli : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.home() + "/proj";
        makeDirs(project + "/src");
        makeDirs(project + "/build");
        writeFile(project + "/src/a.c", "int a;");
        writeFile(project + "/.env", "STRIPE_KEY=sk_live_0000");
        makeDirs(home.home() + "/.ssh");
        writeFile(home.home() + "/.ssh/id_rsa", "key");
        makeDirs(home.support());
        writeFile(home.support() + "/settings.json", R"({"mode":"enforce"})");
    }

    std::string fill(const std::string& text) const {
        return replaceMarks(text, {{"{H}", home.home()}, {"{P}", project}});
    }

    // The answer in the agent's own form, with the block text taken from it.
    void expectAnswer(const MessageCase& c, std::map<std::string, std::string> extraEnv = {}) const {
        const std::string context = c.agent + ": " + c.message;
        const size_t logged = home.logLines().size();
        auto result = home.run({"--agent", c.agent}, fill(c.message), std::move(extraEnv));
        ASSERT_EQ(home.logLines().size(), logged + 1) << context;
        EventRecord record = home.lastRecord();
        EXPECT_EQ(record.agent, fromRaw<Agent>(c.agent)) << context;
        EXPECT_EQ(record.ruleId.value_or(""), c.ruleId) << context << "\n" << result.out << result.err;
        if (c.kind) {
            EXPECT_EQ(record.kind, *c.kind) << context;
        }
        if (!c.reason.empty()) {
            EXPECT_EQ(record.reason.value_or(""), fill(c.reason)) << context;
        }

        if (c.ruleId.empty()) {
            EXPECT_EQ(record.outcome, Outcome::allowed) << context;
            const std::string allowed = c.agent == "cline"    ? R"({"cancel":false})"
                                        : c.agent == "cursor" ? R"({"permission":"allow"})"
                                        : c.agent == "gemini" ? "{}"
                                                              : "";
            EXPECT_EQ(result.out, allowed.empty() ? "" : allowed + "\n") << context;
            EXPECT_EQ(result.err, "") << context;
            EXPECT_EQ(result.exitCode, 0) << context;
            return;
        }

        EXPECT_EQ(record.outcome, Outcome::blocked) << context;
        struct Form {
            std::string messageAt;  // where the answer carries the block text
            std::string shape;      // "@M" stands for the text as a JSON string
            bool onStderr;
            int exitCode;
        };
        Form form =
            c.agent == "cline" ? Form{"/errorMessage", R"({"cancel":true,"errorMessage":@M})", false, 0}
            : c.agent == "cursor"
                ? Form{"/agent_message", R"({"agent_message":@M,"permission":"deny","user_message":@M})", false, 0}
            : c.agent == "claude"
                ? Form{"/hookSpecificOutput/permissionDecisionReason",
                       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
                       R"("permissionDecisionReason":@M}})",
                       false, 0}
                : Form{"/reason", R"({"decision":"deny","reason":@M})", true, 2};
        auto answer = JSONFile::decode(result.out);
        ASSERT_TRUE(answer && answer->contains(json::json_pointer(form.messageAt))) << context << "\n" << result.out;
        std::string text = answer->at(json::json_pointer(form.messageAt));
        EXPECT_NE(text.find("(rule: " + record.ruleName.value_or("?") + ")"), std::string::npos) << text;
        EXPECT_EQ(result.out, replaceMarks(form.shape, {{"@M", JSONFile::encodeLine(json(text))}}) + "\n")
            << context;
        EXPECT_EQ(result.err, form.onStderr ? text + "\n" : "") << context;
        EXPECT_EQ(result.exitCode, form.exitCode) << context;
    }

    HookHome home;
    std::string project;
};

}  // namespace brask::test
