// The parsers of the agents whose tool calls arrive as a tool name and a tool input:
// Claude Code and Codex CLI (one format), Gemini CLI and Cline.
#include "hook/Adapters.h"

#include "model/Paths.h"
#include "model/Text.h"

namespace brask::Adapters {
namespace {

using namespace std::string_view_literals;
using detail::envValue;
using detail::orCurrentFolder;
using detail::member;
using detail::text;

struct PhaseRow {
    std::string_view event;
    Phase phase;
};

template <size_t N> Phase phaseOf(const std::array<PhaseRow, N>& table, std::string_view event) {
    for (const auto& row : table)
        if (row.event == event) return row.phase;
    return Phase::other;
}

constexpr std::array<PhaseRow, 8> claudePhases = {{{"PreToolUse", Phase::preAction},
                                                    {"PermissionRequest", Phase::permissionRequest},
                                                    {"PostToolUse", Phase::post},
                                                    {"PostToolUseFailure", Phase::post},
                                                    {"UserPromptSubmit", Phase::prompt},
                                                    {"SessionStart", Phase::session},
                                                    {"SessionEnd", Phase::session},
                                                    {"Setup", Phase::session}}};
constexpr std::array<PhaseRow, 5> geminiPhases = {{{"BeforeTool", Phase::preAction},
                                                    {"AfterTool", Phase::post},
                                                    {"BeforeAgent", Phase::prompt},
                                                    {"SessionStart", Phase::session},
                                                    {"SessionEnd", Phase::session}}};
// Cline's runtime on its SDK names the same hooks by its own event names.
constexpr std::array<PhaseRow, 7> clinePhases = {{{"PreToolUse", Phase::preAction},
                                                   {"PostToolUse", Phase::post},
                                                   {"UserPromptSubmit", Phase::prompt},
                                                   {"TaskStart", Phase::session},
                                                   {"TaskResume", Phase::session},
                                                   {"tool_call", Phase::preAction},
                                                   {"prompt_submit", Phase::prompt}}};

// The parameters whose value a tool reads as a list or an object.
constexpr std::array clineStructuredKeys = {"commands"sv, "files"sv,    "file_paths"sv, "paths"sv,
                                            "requests"sv, "edits"sv, "arguments"sv};

bool looksStructured(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && (text[start] == '[' || text[start] == '{');
}

// Cline sends every parameter value as text, lists and objects JSON-encoded. Where a tool
// reads a list or an object, a text holding one is read as that list or object; every
// other text stays as sent (a file's new content may well be JSON). Nothing is copied
// when no value needs reading back.
std::optional<json> clineDecodedParameters(const json& parameters, ActionEvent& event) {
    std::optional<json> decoded;
    for (auto key : clineStructuredKeys) {
        const json& value = member(parameters, key);
        if (!value.is_string()) continue;
        size_t deepValues = 0;
        const std::string& encoded = value.get_ref<const std::string&>();
        auto structured = JSONFile::decodeForeign(encoded, &deepValues);
        if (!structured || !(structured->is_array() || structured->is_object())) {
            // Text that opens a list or an object and does not decode may still name what
            // the tool acts on, in a form only the agent reads.
            if (looksStructured(encoded)) event.unfinished = true;
            continue;
        }
        if (deepValues > 0) event.tooDeep = true;
        if (!decoded) decoded = parameters;
        (*decoded)[std::string(key)] = std::move(*structured);
    }
    return decoded;
}

void applyClineTool(ActionEvent& event, const std::string& tool, const json& parameters) {
    auto decoded = clineDecodedParameters(parameters, event);
    applyTool(event, tool, decoded ? *decoded : parameters);
}

// A project variable names the project only when it holds something.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string projectOr(const std::optional<std::string>& named, const std::string& cwd) {
    return named ? *named : Paths::projectRoot(cwd);
}

void makePrompt(ActionEvent& event, std::optional<std::string> prompt) {
    event.kind = ActionKind::prompt;
    event.tool = "prompt";
    event.content = std::move(prompt);
}

bool isUnsafeMode(const std::string& mode) {
    std::string lower = Text::lowercased(mode);
    return lower.find("bypass") != std::string::npos || lower.find("danger") != std::string::npos ||
           lower == "yolo" || lower == "never";
}

}  // namespace

ActionEvent parseClaudeLike(Agent agent, const json& message, const Environment& env) {
    std::string name = text(message, "hook_event_name").value_or("PreToolUse");
    auto folder = text(message, "cwd");
    if (!folder) folder = envValue(env, EnvName::pwd);
    std::string cwd = orCurrentFolder(folder);
    Phase phase = phaseOf(claudePhases, name);
    std::string project = projectOr(nonEmpty(envValue(env, EnvName::claudeProjectDir)), cwd);
    ActionEvent event(agent, name, phase, "", ActionKind::other, cwd, project);
    event.sessionId = text(message, "session_id");
    event.permissionMode = text(message, "permission_mode");

    if (auto tool = text(message, "tool_name")) {
        applyTool(event, *tool, member(message, "tool_input"));
    } else if (phase == Phase::prompt) {
        makePrompt(event, text(message, "prompt"));
    } else if (phase == Phase::session) {
        event.kind = ActionKind::session;
        event.tool = name;
    }
    if (event.permissionMode && isUnsafeMode(*event.permissionMode))
        event.unsafeReasons.push_back("permission mode: " + *event.permissionMode);
    return event;
}

ActionEvent parseGemini(const json& message, const Environment& env) {
    std::string name = text(message, "hook_event_name").value_or("BeforeTool");
    auto folder = text(message, "cwd");
    if (!folder) folder = envValue(env, EnvName::geminiProjectDir);
    if (!folder) folder = envValue(env, EnvName::pwd);
    std::string cwd = orCurrentFolder(folder);
    Phase phase = phaseOf(geminiPhases, name);
    std::string project = projectOr(nonEmpty(envValue(env, EnvName::geminiProjectDir)), cwd);
    ActionEvent event(Agent::gemini, name, phase, name, ActionKind::other, cwd, project);
    event.sessionId = text(message, "session_id");

    if (auto tool = text(message, "tool_name")) {
        applyTool(event, *tool, member(message, "tool_input"));
        // An MCP tool's server is named beside the call, not inside its arguments.
        auto server = text(member(message, "mcp_context"), "server_name");
        // A tool of an MCP server, whatever its name: the server named beside the call says so.
        if (event.kind == ActionKind::other && server && !server->empty())
            applyMCP(event, *tool, member(message, "tool_input"));
        if (event.kind == ActionKind::mcp && server) event.mcpServer = std::move(server);
    } else if (phase == Phase::prompt) {
        makePrompt(event, text(message, "prompt"));
    } else if (phase == Phase::session) {
        event.kind = ActionKind::session;
    }
    return event;
}

ActionEvent parseCline(const json& message, const Environment& env) {
    std::string name = text(message, "hookName").value_or("PreToolUse");
    std::vector<std::string> roots = detail::textList(member(message, "workspaceRoots"));
    std::optional<std::string> firstRoot;
    if (!roots.empty()) firstRoot = roots.front();
    auto folder = firstRoot;
    if (!folder) folder = envValue(env, EnvName::pwd);
    std::string cwd = orCurrentFolder(folder);
    Phase phase = phaseOf(clinePhases, name);
    std::string project = projectOr(nonEmpty(firstRoot), cwd);
    ActionEvent event(Agent::cline, name, phase, name, ActionKind::other, cwd, project);
    event.sessionId = text(message, "taskId");

    const json& call = detail::has(message, "preToolUse") ? member(message, "preToolUse")
                                                          : member(message, "postToolUse");
    // The SDK runtime's own form of the call, with its input unencoded.
    const json& sdkCall = member(message, "tool_call");
    // A named preToolUse call is the call; an empty or nameless one, or the report of a
    // finished call, does not hide the SDK's own form of the call about to run.
    const json& preCall = member(message, "preToolUse");
    if (detail::has(preCall, "toolName")) {
        applyClineTool(event, text(preCall, "toolName").value_or("tool"), member(preCall, "parameters"));
    } else if (sdkCall.is_object() && (phase != Phase::post || !call.is_object())) {
        applyClineTool(event, text(sdkCall, "name").value_or("tool"), member(sdkCall, "input"));
    } else if (call.is_object()) {
        applyClineTool(event, text(call, "toolName").value_or("tool"), member(call, "parameters"));
    } else if (phase == Phase::session) {
        event.kind = ActionKind::session;
    } else if (phase == Phase::prompt) {
        makePrompt(event, text(member(message, "userPromptSubmit"), "prompt"));
    }
    return event;
}

}  // namespace brask::Adapters
