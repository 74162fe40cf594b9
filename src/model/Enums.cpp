/*
 * Supplies the display texts of the enum values, each picked by position from a fixed array. The
 * file also tells which agent and action kind pairs can use the agent's own ask prompt.
 */
#include "model/Enums.h"

namespace brask {
namespace {

// Indexes by the enum's underlying value, so each array must list its texts in the enum's
// declaration order, and every value passed must lie below N.
template <class E, size_t N>
std::string_view pick(E value, const std::array<std::string_view, N>& texts) {
    return texts[static_cast<size_t>(value)];
}

}  // namespace

std::string_view displayName(Agent agent) {
    // Six texts, in the order the Agent values are declared.
    static constexpr std::array<std::string_view, 6> texts{"Claude Code", "Codex CLI", "Cursor",
                                                           "Gemini CLI",  "Windsurf",  "Cline"};
    return pick(agent, texts);
}

std::string_view title(ActionKind kind) {
    static constexpr std::array<std::string_view, 9> texts{
        "Command", "File read", "File write", "Search", "Web", "MCP tool", "Prompt", "Session", "Other"};
    return pick(kind, texts);
}

std::string_view title(Severity severity) {
    static constexpr std::array<std::string_view, 4> texts{"Low", "Medium", "High", "Critical"};
    return pick(severity, texts);
}

std::string_view title(RuleAction action) {
    static constexpr std::array<std::string_view, 5> texts{"Off", "Allow", "Log only", "Ask", "Block"};
    return pick(action, texts);
}

std::string_view title(Preset preset) {
    static constexpr std::array<std::string_view, 3> texts{"Strict", "Balanced", "Permissive"};
    return pick(preset, texts);
}

std::string_view blurb(Preset preset) {
    static constexpr std::array<std::string_view, 3> texts{
        "Stops anything risky outright. Best for unattended runs and sensitive machines.",
        "Stops clear threats, checks with you on judgment calls. Recommended.",
        "Only stops the worst. Everything else is logged so you can review it later."};
    return pick(preset, texts);
}

std::string_view title(CustomRuleKind kind) {
    static constexpr std::array<std::string_view, 3> texts{"Path glob", "Command contains", "Regex"};
    return pick(kind, texts);
}

std::string_view title(RememberedScope scope) {
    static constexpr std::array<std::string_view, 2> texts{"This project", "Everywhere"};
    return pick(scope, texts);
}

std::string_view title(Outcome outcome) {
    // Observed outcomes show as "Logged".
    static constexpr std::array<std::string_view, 4> texts{"Allowed", "Blocked", "Asked agent", "Logged"};
    return pick(outcome, texts);
}

std::string_view title(Via via) {
    // Ten texts, one per Via value in declaration order.
    static constexpr std::array<std::string_view, 10> texts{
        "No rule matched",     "Rule",      "You",       "Timed out",     "App not running",
        "Remembered decision", "Exception", "Protection paused", "Observe mode", "Agent's own prompt"};
    return pick(via, texts);
}

// Claude supports it for every kind, Cursor only for shell commands and MCP tools, and any other
// agent for none.
bool supportsNativeAsk(Agent agent, ActionKind kind) {
    switch (agent) {
        case Agent::claude: return true;
        case Agent::cursor: return kind == ActionKind::shell || kind == ActionKind::mcp;
        default: return false;
    }
}

}  // namespace brask
