// The answers in each agent's own form.
#include "hook/Adapters.h"

#include "model/Brand.h"

namespace brask::Adapters {
namespace {

using namespace std::string_view_literals;

// Compact, keys sorted (the object type keeps them sorted), "/" and non-ASCII written plainly.
std::string encoded(const json& value) {
    // Any exception from the encoder yields "{}", so the hook still prints a JSON object.
    try {
        return JSONFile::encodeLine(value);
    } catch (...) {
        return "{}";
    }
}

// Answer on standard output with empty standard error and exit code 0.
HookOutput onStdout(const json& value) { return HookOutput{encoded(value), "", 0}; }

HookOutput renderClaude(const Verdict& verdict, const ActionEvent& event) {
    using Case = Verdict::Case;
    if (event.phase == Phase::preAction) {
        std::string decision;
        std::string reason;
        switch (verdict.kind) {
            case Case::allow:
                // An allow that no rule asked for prints nothing, leaving the action to the
                // agent's own permission flow.
                if (!verdict.isExplicit) return {};
                decision = "allow";
                reason = "Approved in Kestro.";
                break;
            case Case::deny: decision = "deny"; reason = verdict.message; break;
            case Case::ask: decision = "ask"; reason = verdict.message; break;
        }
        // The event name is always "PreToolUse" here, since every pre-action answer takes this
        // form.
        return onStdout({{"hookSpecificOutput",
                          {{"hookEventName", "PreToolUse"},
                           {"permissionDecision", decision},
                           {"permissionDecisionReason", reason}}}});
    }
    // Only an explicit allow or a deny answers a permission request; an ask or an implicit allow
    // falls through to the empty answer.
    if (event.phase == Phase::permissionRequest) {
        if (verdict.kind == Case::allow && verdict.isExplicit)
            return onStdout(
                {{"hookSpecificOutput", {{"decision", {{"behavior", "allow"}}}, {"hookEventName", "PermissionRequest"}}}});
        if (verdict.kind == Case::deny)
            return onStdout({{"hookSpecificOutput",
                              {{"decision", {{"behavior", "deny"}, {"message", verdict.message}}},
                               {"hookEventName", "PermissionRequest"}}}});
    }
    return {};
}

HookOutput renderExitTwo(const Verdict& verdict) {
    // A deny exits with 2 and its message on standard error; allow and ask give the empty answer.
    if (verdict.kind == Verdict::Case::deny) return HookOutput{"", verdict.message, 2};
    return {};
}

// Codex CLI takes exit code 2 with nothing on standard error for a failed hook and runs
// the tool: its block always carries a reason, the rule's name when there is no text.
HookOutput renderCodex(const Verdict& verdict) {
    HookOutput output = renderExitTwo(verdict);
    // Unchanged unless this is a deny whose message is empty.
    if (output.exitCode != 2 || !output.stderr.empty()) return output;
    // With an empty message and rule "x", standard error reads "x"; with no rule either, it names
    // the app.
    output.stderr = verdict.rule.empty() ? std::string(Brand::appName) + " blocked this action." : verdict.rule;
    return output;
}

// Events where Cursor reads a permission from the answer; renderCursor compares the event name
// against each.
constexpr std::array cursorGatedEvents = {"beforeShellExecution"sv, "beforeMCPExecution"sv, "beforeReadFile"sv,
                                          "beforeTabFileRead"sv, "preToolUse"sv};

HookOutput renderCursor(const Verdict& verdict, const ActionEvent& event) {
    using Case = Verdict::Case;
    for (auto gated : cursorGatedEvents) {
        if (event.hookEvent != gated) continue;
        switch (verdict.kind) {
            // Any allow, explicit or not, is stated, since these events wait for a permission.
            case Case::allow: return onStdout({{"permission", "allow"}});
            case Case::deny:
                return onStdout(
                    {{"agent_message", verdict.message}, {"permission", "deny"}, {"user_message", verdict.message}});
            case Case::ask:
                return onStdout(
                    {{"agent_message", verdict.message}, {"permission", "ask"}, {"user_message", verdict.message}});
        }
    }
    if (event.hookEvent == "beforeSubmitPrompt") {
        // Only a deny stops the prompt; allow and ask both let it continue.
        if (verdict.kind == Case::deny) return onStdout({{"continue", false}, {"user_message", verdict.message}});
        return onStdout({{"continue", true}});
    }
    // Any other event gets an empty JSON object.
    return onStdout(json::object());
}

HookOutput renderGemini(const Verdict& verdict) {
    if (verdict.kind == Verdict::Case::deny)
        return HookOutput{encoded({{"decision", "deny"}, {"reason", verdict.message}}), verdict.message, 2};
    return onStdout(json::object());
}

HookOutput renderCline(const Verdict& verdict) {
    // Only a deny cancels; allow and ask both answer with cancel false.
    if (verdict.kind == Verdict::Case::deny) return onStdout({{"cancel", true}, {"errorMessage", verdict.message}});
    return onStdout({{"cancel", false}});
}

}  // namespace

HookOutput render(const Verdict& verdict, const ActionEvent& event) {
    // Windsurf shares the plain exit-code-2 answer, and Codex builds on it.
    switch (event.agent) {
        case Agent::claude: return renderClaude(verdict, event);
        case Agent::codex: return renderCodex(verdict);
        case Agent::windsurf: return renderExitTwo(verdict);
        case Agent::cursor: return renderCursor(verdict, event);
        case Agent::gemini: return renderGemini(verdict);
        case Agent::cline: return renderCline(verdict);
    }
    // Reached only for an agent value outside the listed cases.
    return {};
}

}  // namespace brask::Adapters
