/*
 * Keeps the per-agent facts (settings path, detection folders and hook events) in one table and
 * builds from them the command line and handler object an install writes. The command line quotes
 * the hook path for the shell. The ownership tests accept a line only when unquoting and requoting
 * its path gives back the same text, so both directions share quotedForShell. Cline's hook is a
 * shell script around the same command line, not a JSON handler.
 */
#include "setup/Installer.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/Platform.h"

namespace brask {
namespace {

struct Marker {
    std::string_view path;
    // Application bundles lie outside the home folder.
    bool absolute;
};

struct Layout {
    std::string_view configSuffix;
    std::vector<Marker> markers;
    std::vector<std::string> events;
};

const Layout& layout(Agent agent) {
    static const std::array<Layout, 6> layouts = {{
        {"/.claude/settings.json", {{"/.claude", false}}, {"PreToolUse", "UserPromptSubmit", "SessionStart"}},
        {"/.codex/hooks.json", {{"/.codex", false}}, {"PreToolUse", "UserPromptSubmit", "SessionStart"}},
        {"/.cursor/hooks.json",
         {{"/.cursor", false}, {"/Applications/Cursor.app", true}},
         {"beforeShellExecution", "beforeReadFile", "beforeMCPExecution", "beforeSubmitPrompt", "afterFileEdit"}},
        {"/.gemini/settings.json", {{"/.gemini", false}}, {"BeforeTool", "SessionStart"}},
        {"/.codeium/windsurf/hooks.json",
         {{"/.codeium/windsurf", false}, {"/Applications/Windsurf.app", true}},
         {"pre_run_command", "pre_read_code", "pre_write_code", "pre_mcp_tool_use"}},
        {"/Documents/Cline/Hooks/PreToolUse", {{"/Documents/Cline", false}}, {"PreToolUse"}},
    }};
    // The table is indexed by the enum's underlying value, so its six entries must stay in the
    // same order as Agent's enumerators.
    return layouts[static_cast<size_t>(agent)];
}

// Inside double quotes the shell still expands "$" and "`" and takes "\" and '"' as
// escapes: a hook path holding "$(...)" would otherwise run on every hook call.
std::string quotedForShell(std::string_view path) {
    std::string out = "\"";
    for (char c : path) {
        // For example, /a/$b becomes "/a/\$b"; every other character, spaces included, is copied
        // unchanged.
        if (c == '$' || c == '`' || c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Gemini CLI takes milliseconds. A time-out too large to be written so is limited to the
// largest whole number of seconds that still fits.
int64_t milliseconds(int64_t seconds) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max() / 1000;
    constexpr int64_t least = std::numeric_limits<int64_t>::min() / 1000;
    // Clamping before multiplying keeps the product in range: 10 becomes 10000, while anything
    // above max/1000 becomes (max/1000)*1000.
    if (seconds > most) seconds = most;
    if (seconds < least) seconds = least;
    return seconds * 1000;
}

// Cline's script, running the command line.
std::string clineScriptAround(const std::string& commandLine) {
    const std::string app(Brand::appName);
    // Called with an empty command line, this gives the fixed text that isOwnClineScript compares
    // against.
    return "#!/bin/sh\n# Added by " + app + ". Remove it from " + app + " \u25B8 Agents.\nexec " + commandLine + "\n";
}

}  // namespace

Installer::Installer(std::string home, std::string hookPath) : home(std::move(home)), hookPath(std::move(hookPath)) {}

std::string Installer::configPath(Agent agent) const { return home + std::string(layout(agent).configSuffix); }

bool Installer::isDetected(Agent agent) const {
    for (const Marker& marker : layout(agent).markers) {
        std::string path = marker.absolute ? std::string(marker.path) : home + std::string(marker.path);
        // Stops at the first marker that exists; an agent with no existing marker is not detected.
        if (platform::exists(path)) return true;
    }
    return false;
}

std::vector<std::string> Installer::events(Agent agent) { return layout(agent).events; }

std::string Installer::command(Agent agent) const {
    return quotedForShell(hookPath) + " --agent " + std::string(rawValue(agent));
}

json Installer::ourHandler(Agent agent) const {
    const std::string line = command(agent);
    switch (agent) {
    case Agent::claude:
    case Agent::codex: return {{"type", "command"}, {"command", line}, {"timeout", timeoutSeconds}};
    case Agent::cursor: return {{"command", line}, {"timeout", timeoutSeconds}};
    case Agent::gemini:
        return {{"type", "command"},
                {"command", line},
                {"timeout", milliseconds(timeoutSeconds)},
                {"name", std::string(Brand::hookBinaryName)}};
    case Agent::windsurf: return {{"command", line}, {"show_output", false}};
    // Cline falls through to the empty object, and merged adds no JSON entry for it.
    case Agent::cline: break;
    }
    return json::object();
}

std::string Installer::followUp(Agent agent) {
    const std::string app(Brand::appName);
    switch (agent) {
    case Agent::claude: return "New Claude Code sessions pick this up automatically. Restart running sessions.";
    case Agent::codex:
        return "Open Codex and run /hooks, then trust the " + app + " hook once. Codex skips hooks you haven't trusted.";
    case Agent::cursor:
    case Agent::windsurf: return "Restart " + std::string(displayName(agent)) + " so it loads the new hooks.";
    case Agent::gemini: return "Restart Gemini CLI so it picks up the new hook.";
    case Agent::cline: return "In Cline, open the Hooks tab and switch on the PreToolUse hook.";
    }
    return {};
}

bool Installer::isOwnCommand(std::string_view text, Agent agent) {
    const std::string tail = "\" --agent " + std::string(rawValue(agent));
    // The text must open with a double quote and end with the closing quote, " --agent " and the
    // agent's raw value; the size check leaves room for the opening quote.
    if (text.size() < tail.size() + 1 || text.front() != '"' || !text.ends_with(tail)) return false;
    const std::string_view quoted = text.substr(1, text.size() - 1 - tail.size());
    std::string path;
    for (size_t i = 0; i < quoted.size(); ++i) {
        // A backslash takes the next character literally, and one at the very end is kept. So \a
        // reads as a, but requoting a gives no backslash, and the final comparison then rejects
        // the line.
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        path += quoted[i];
    }
    const std::string_view name = Brand::hookBinaryName;
    // The unescaped path must be the hook program's bare name or end in "/" followed by it.
    const bool namesTheHook = path == name || path.ends_with("/" + std::string(name));
    // Written again, the path must give back the very same line.
    return namesTheHook && quotedForShell(path) == text.substr(0, text.size() - tail.size() + 1);
}

bool Installer::isOwnEntry(const json& value, Agent agent) {
    if (!value.is_object()) return false;
    auto it = value.find("command");
    // Only an object whose "command" member is a string can match; any other shape is not ours.
    return it != value.end() && it->is_string() && isOwnCommand(it->get_ref<const std::string&>(), agent);
}

bool Installer::isOwnClineScript(std::string_view text) {
    const std::string head = clineScriptAround("");
    const std::string_view opening = std::string_view(head).substr(0, head.size() - 1);
    // opening is the fixed script up to "exec " without its final line feed. The text must start
    // with it, end with a line feed and be at least as long as the whole fixed script.
    if (!text.starts_with(opening) || !text.ends_with('\n') || text.size() < head.size()) return false;
    // What lies between "exec " and the last line feed must be exactly our command line for Cline.
    return isOwnCommand(text.substr(opening.size(), text.size() - head.size()), Agent::cline);
}

std::string Installer::clineScript() const { return clineScriptAround(command(Agent::cline)); }

}  // namespace brask
