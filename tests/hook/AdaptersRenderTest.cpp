// Each agent's answer to each verdict, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook/Adapters.h"
#include "hook/AdaptersTestSupport.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

// A message with everything the writer must treat with care: "/" (left plain), non-ASCII
// (left plain), a double quote and a backslash (escaped).
const std::string kMessage = "Kestro blocked “rm -rf /” because it deletes ~/ \"all\" \\ of it";
// Checks that Adapters::render turns each Verdict into the exact standard output, standard error
// and exit code that each agent expects, for every phase and hook event name. Each Row pairs an
// agent, phase, event name and verdict with the expected HookOutput, and runRows builds a matching
// ActionEvent, swaps the encoded message in for "@M" and compares. kEncoded is kMessage written as
// a JSON string, so expected JSON can embed it directly.
const std::string kEncoded = R"("Kestro blocked “rm -rf /” because it deletes ~/ \"all\" \\ of it")";

// Four verdict shapes; allowPlain and allowExplicit differ only in the flag passed to
// Verdict::allow.
enum class V { allowPlain, allowExplicit, deny, ask };

Verdict verdict(V v) {
    switch (v) {
        case V::allowPlain: return Verdict::allow();
        case V::allowExplicit: return Verdict::allow(true);
        case V::deny: return Verdict::deny(kMessage);
        case V::ask: return Verdict::ask(kMessage);
    }
    // Reached only for a value outside the four enumerators, since every case above returns.
    return Verdict::allow();
}

struct Row {
    Agent agent;
    Phase phase;
    std::string hookEvent;
    V verdict;
    std::string out;  // "@M" stands for the encoded message
    std::string err;
    // Zero for every answer except deny for the codex, windsurf and gemini agents, which expect 2.
    int exitCode;
};

// Only standard output is run through the substitution; expected standard error uses kMessage as
// is.
std::string withMessage(const std::string& text) { return test::replaceMarks(text, {{"@M", kEncoded}}); }

void runRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // Tool name, action kind and both paths are the same in every row, so any difference in
        // output comes from agent, phase, event name or verdict.
        ActionEvent event(row.agent, row.hookEvent, row.phase, "tool", ActionKind::shell, "/a", "/a");
        HookOutput expected{withMessage(row.out), row.err, row.exitCode};
        // The failure message names the row; the verdict prints as its enumerator index because V
        // has no stream operator.
        EXPECT_EQ(Adapters::render(verdict(row.verdict), event), expected)
            << rawValue(row.agent) << " " << rawValue(row.phase) << " " << row.hookEvent << " "
            << static_cast<int>(row.verdict);
    }
}

TEST(AdaptersRender, ClaudeCode) {
    const std::string pre = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":)";
    // Permission-request answers nest the decision object and put hookEventName after it, unlike
    // the pre-action prefix.
    const std::string req = R"({"hookSpecificOutput":{"decision":{"behavior":)";
    runRows({
        {Agent::claude, Phase::preAction, "PreToolUse", V::allowExplicit,
         pre + R"("allow","permissionDecisionReason":"Approved in Kestro."}})", "", 0},
        {Agent::claude, Phase::preAction, "PreToolUse", V::allowPlain, "", "", 0},
        {Agent::claude, Phase::preAction, "PreToolUse", V::deny, pre + R"("deny","permissionDecisionReason":@M}})", "", 0},
        {Agent::claude, Phase::preAction, "PreToolUse", V::ask, pre + R"("ask","permissionDecisionReason":@M}})", "", 0},
        // The event name in the answer is fixed by the phase, not copied from the message.
        {Agent::claude, Phase::preAction, "whatever", V::deny, pre + R"("deny","permissionDecisionReason":@M}})", "", 0},
        {Agent::claude, Phase::permissionRequest, "PermissionRequest", V::allowExplicit,
         req + R"("allow"},"hookEventName":"PermissionRequest"}})", "", 0},
        {Agent::claude, Phase::permissionRequest, "PermissionRequest", V::allowPlain, "", "", 0},
        {Agent::claude, Phase::permissionRequest, "PermissionRequest", V::deny,
         req + R"("deny","message":@M},"hookEventName":"PermissionRequest"}})", "", 0},
        {Agent::claude, Phase::permissionRequest, "PermissionRequest", V::ask, "", "", 0},
    });
    // Any phase other than preAction and permissionRequest gives empty output and exit 0 for every
    // verdict, even with the event name "PreToolUse".
    for (Phase phase : {Phase::post, Phase::prompt, Phase::session, Phase::other})
        for (V v : {V::allowPlain, V::allowExplicit, V::deny, V::ask})
            runRows({{Agent::claude, phase, "PreToolUse", v, "", "", 0}});
}

TEST(AdaptersRender, CodexCLIAndWindsurf) {
    for (Agent agent : {Agent::codex, Agent::windsurf}) {
        // For these two agents the answer ignores both phase and event name: deny writes the bare
        // message to standard error with exit 2, and every other verdict writes nothing.
        for (Phase phase : allCases<Phase>()) {
            runRows({
                {agent, phase, "PreToolUse", V::deny, "", kMessage, 2},
                {agent, phase, "pre_run_command", V::allowPlain, "", "", 0},
                {agent, phase, "pre_run_command", V::allowExplicit, "", "", 0},
                {agent, phase, "pre_run_command", V::ask, "", "", 0},
            });
        }
    }
}

TEST(AdaptersRender, EmptyDenialStillExitsTwo) {
    ActionEvent event(Agent::windsurf, "pre_run_command", Phase::preAction, "run_command", ActionKind::shell, "/a",
                      "/a");
    // An empty denial keeps exit code 2 here, and the second argument "Rule" is not written to
    // standard error for this agent.
    EXPECT_EQ(Adapters::render(Verdict::deny(""), event), (HookOutput{"", "", 2}));
    EXPECT_EQ(Adapters::render(Verdict::deny("", "Rule"), event), (HookOutput{"", "", 2}));
}

// Codex CLI runs the tool after an exit code 2 with nothing on standard error.
TEST(AdaptersRender, CodexBlockAlwaysGivesAReason) {
    // For codex the reason falls back from the message to the second deny argument and then to a
    // default sentence, while a non-empty message wins over the rule; ask still writes nothing and
    // exits 0.
    ActionEvent event(Agent::codex, "PreToolUse", Phase::preAction, "shell", ActionKind::shell, "/a", "/a");
    EXPECT_EQ(Adapters::render(Verdict::deny("", "Wipe home or system folders"), event),
              (HookOutput{"", "Wipe home or system folders", 2}));
    EXPECT_EQ(Adapters::render(Verdict::deny(""), event), (HookOutput{"", "Kestro blocked this action.", 2}));
    EXPECT_EQ(Adapters::render(Verdict::deny(kMessage, "Rule"), event), (HookOutput{"", kMessage, 2}));
    EXPECT_EQ(Adapters::render(Verdict::ask(""), event), (HookOutput{"", "", 0}));
}

TEST(AdaptersRender, Cursor) {
    std::vector<Row> rows;
    // All five pre-action event names share one answer shape; deny and ask copy the message into
    // both agent_message and user_message, and the keys come out in alphabetical order.
    for (std::string name : {"beforeShellExecution", "beforeMCPExecution", "beforeReadFile", "beforeTabFileRead",
                             "preToolUse"}) {
        rows.push_back({Agent::cursor, Phase::preAction, name, V::allowPlain, R"({"permission":"allow"})", "", 0});
        rows.push_back({Agent::cursor, Phase::preAction, name, V::allowExplicit, R"({"permission":"allow"})", "", 0});
        rows.push_back(
            {Agent::cursor, Phase::preAction, name, V::deny, R"({"agent_message":@M,"permission":"deny","user_message":@M})", "", 0});
        rows.push_back(
            {Agent::cursor, Phase::preAction, name, V::ask, R"({"agent_message":@M,"permission":"ask","user_message":@M})", "", 0});
    }
    // In the prompt phase only deny sets continue to false and carries the message; ask lets the
    // prompt through like allow.
    rows.push_back({Agent::cursor, Phase::prompt, "beforeSubmitPrompt", V::deny, R"({"continue":false,"user_message":@M})", "", 0});
    rows.push_back({Agent::cursor, Phase::prompt, "beforeSubmitPrompt", V::allowPlain, R"({"continue":true})", "", 0});
    rows.push_back({Agent::cursor, Phase::prompt, "beforeSubmitPrompt", V::allowExplicit, R"({"continue":true})", "", 0});
    rows.push_back({Agent::cursor, Phase::prompt, "beforeSubmitPrompt", V::ask, R"({"continue":true})", "", 0});
    // Event names are matched case-sensitively, so "BeforeShellExecution" and the empty name fall
    // through to "{}" for every verdict even in the preAction phase.
    for (std::string name : {"afterFileEdit", "BeforeShellExecution", "sessionStart", "unknown", ""})
        for (V v : {V::allowPlain, V::allowExplicit, V::deny, V::ask})
            rows.push_back({Agent::cursor, Phase::preAction, name, v, "{}", "", 0});
    runRows(rows);
}

TEST(AdaptersRender, GeminiCLI) {
    for (Phase phase : allCases<Phase>()) {
        // For gemini, deny writes both a JSON object on standard output and the bare message on
        // standard error, with exit 2, whatever the phase.
        runRows({
            {Agent::gemini, phase, "BeforeTool", V::deny, R"({"decision":"deny","reason":@M})", kMessage, 2},
            {Agent::gemini, phase, "BeforeTool", V::allowPlain, "{}", "", 0},
            {Agent::gemini, phase, "BeforeTool", V::allowExplicit, "{}", "", 0},
            {Agent::gemini, phase, "BeforeTool", V::ask, "{}", "", 0},
        });
    }
}

TEST(AdaptersRender, Cline) {
    for (Phase phase : allCases<Phase>()) {
        // For cline only deny sets cancel to true; ask is answered as allow.
        runRows({
            {Agent::cline, phase, "PreToolUse", V::deny, R"({"cancel":true,"errorMessage":@M})", "", 0},
            {Agent::cline, phase, "PreToolUse", V::allowPlain, R"({"cancel":false})", "", 0},
            {Agent::cline, phase, "PreToolUse", V::allowExplicit, R"({"cancel":false})", "", 0},
            {Agent::cline, phase, "PreToolUse", V::ask, R"({"cancel":false})", "", 0},
        });
    }
}

TEST(AdaptersRender, PlainAllowForAMessageThatIsNotAnObject) {
    // An unknown event in Phase::other gets each agent's plain allow answer, the same text the
    // per-agent tests expect for allowPlain.
    const std::vector<std::pair<Agent, std::string>> answers = {
        {Agent::claude, ""}, {Agent::codex, ""},  {Agent::windsurf, ""},
        {Agent::cursor, "{}"}, {Agent::gemini, "{}"}, {Agent::cline, R"({"cancel":false})"}};
    for (const auto& [agent, out] : answers) {
        ActionEvent event(agent, "unknown", Phase::other, "", ActionKind::other, "", "");
        EXPECT_EQ(Adapters::render(Verdict::allow(), event), (HookOutput{out, "", 0})) << rawValue(agent);
    }
}

TEST(AdaptersRender, InvalidUTF8InAMessageIsReplacedNotDropped) {
    // The writer replaces what it cannot encode, so a block never turns into "{}".
    ActionEvent event(Agent::cline, "PreToolUse", Phase::preAction, "shell", ActionKind::shell, "/a", "/a");
    // A lone 0xFF byte is not valid UTF-8, and the expected text holds the three bytes of U+FFFD
    // in its place with the surrounding text unchanged.
    EXPECT_EQ(Adapters::render(Verdict::deny("bad \xff byte"), event).stdout,
              "{\"cancel\":true,\"errorMessage\":\"bad \xEF\xBF\xBD byte\"}");
}

// Equality takes in the explicit flag, the message and the verdict kind, so an empty denial is
// still unequal to a plain allow.
TEST(AdaptersRender, VerdictEquality) {
    EXPECT_EQ(Verdict::allow(), Verdict::allow(false));
    EXPECT_NE(Verdict::allow(), Verdict::allow(true));
    EXPECT_EQ(Verdict::deny("a"), Verdict::deny("a"));
    EXPECT_NE(Verdict::deny("a"), Verdict::deny("b"));
    EXPECT_NE(Verdict::deny("a"), Verdict::ask("a"));
    EXPECT_NE(Verdict::deny(""), Verdict::allow());
}

}  // namespace
}  // namespace brask
