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

// The parameters whose value a tool reads as a list or an object: the lists of files, edits
// and MCP arguments whatever the tool, and each tool's own.
constexpr std::array clineEveryToolStructuredKeys = {"files"sv, "file_paths"sv, "paths"sv, "edits"sv, "arguments"sv};
struct ToolKeys {
    std::string_view tool;
    std::array<std::string_view, 2> keys;  // an empty key stands for none
};
constexpr std::array<ToolKeys, 3> clineToolStructuredKeys = {{{"run_commands", {"commands", "args"}},
                                                               {"fetch_web_content", {"requests", ""}},
                                                               {"search_codebase", {"queries", ""}}}};

// Reads the text under the key back as the list or object Cline encoded; nothing when it is
// no such text. Text that does not decode was sent as the text it is.
std::optional<json> decodedStructure(const json& value, ActionEvent& event) {
    if (!value.is_string()) return std::nullopt;
    size_t deepValues = 0;
    auto structured = JSONFile::decodeForeign(value.get_ref<const std::string&>(), &deepValues);
    if (!structured || !(structured->is_array() || structured->is_object())) return std::nullopt;
    if (deepValues > 0) event.tooDeep = true;
    return structured;
}

// Cline sends a list given in place of the whole input as an object keyed "0", "1", ...,
// with each object in it JSON-encoded: the list back, or nothing when it is not one.
std::optional<json> indexedList(const json& parameters, ActionEvent& event) {
    if (!parameters.is_object() || parameters.empty()) return std::nullopt;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (!detail::has(parameters, std::to_string(i))) return std::nullopt;
    json list = json::array();
    for (size_t i = 0; i < parameters.size(); ++i) {
        const json& element = member(parameters, std::to_string(i));
        auto structured = decodedStructure(element, event);
        list.push_back(structured && structured->is_object() ? std::move(*structured) : element);
    }
    return list;
}

// Cline sends every parameter value as text, lists and objects JSON-encoded. Where the tool
// reads a list or an object, a text holding one is read as that list or object; every other
// text stays as sent (a file's new content may well be JSON, a command line may begin with
// "["). Nothing is copied when no value needs reading back.
std::optional<json> clineDecodedParameters(const std::string& tool, const json& parameters, ActionEvent& event) {
    if (auto list = indexedList(parameters, event)) return list;
    std::optional<json> decoded;
    auto decode = [&](std::string_view key) {
        if (key.empty()) return;
        auto structured = decodedStructure(member(parameters, key), event);
        if (!structured) return;
        if (!decoded) decoded = parameters;
        (*decoded)[std::string(key)] = std::move(*structured);
    };
    for (auto key : clineEveryToolStructuredKeys) decode(key);
    const std::string lower = Text::lowercased(tool);
    for (const auto& row : clineToolStructuredKeys)
        if (row.tool == lower)
            for (auto key : row.keys) decode(key);
    return decoded;
}

void applyClineTool(ActionEvent& event, const std::string& tool, const json& parameters) {
    auto decoded = clineDecodedParameters(tool, parameters, event);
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
        // The tool's own name is named beside the call too, apart from the server's.
        if (auto own = text(member(message, "mcp_context"), "tool_name"); own && event.kind == ActionKind::mcp)
            event.mcpWrites = detail::mcpNameWrites(*own);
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
    // The SDK runtime's own form of the call: its input is what the tool receives, decoded.
    const json& sdkCall = member(message, "tool_call");
    const json& preCall = member(message, "preToolUse");
    // The report of a finished call does not give way to the call about to run.
    const bool sdkCallRuns = sdkCall.is_object() && (phase != Phase::post || !call.is_object());
    if (sdkCallRuns && !member(sdkCall, "input").is_null()) {
        auto tool = text(sdkCall, "name");
        if (!tool) tool = text(preCall, "toolName");
        applyTool(event, tool.value_or("tool"), member(sdkCall, "input"));
    } else if (detail::has(preCall, "toolName")) {
        // A named preToolUse call is the call; an empty or nameless one does not hide the
        // SDK's own form of the call.
        applyClineTool(event, text(preCall, "toolName").value_or("tool"), member(preCall, "parameters"));
    } else if (sdkCallRuns) {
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
