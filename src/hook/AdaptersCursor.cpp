// The parsers of Cursor and Windsurf, whose events name the action themselves.
#include "hook/Adapters.h"

#include "model/Paths.h"

namespace brask::Adapters {
namespace {

using namespace std::string_view_literals;
using detail::envValue;
using detail::member;
using detail::orCurrentFolder;
using detail::text;

// Compares by content and stops at the first equal entry, so an empty array or a name found
// nowhere gives false; the size N comes from the array passed in.
template <size_t N> bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    for (auto candidate : names)
        if (candidate == name) return true;
    return false;
}

// Events that gate a file read; parseCursor gives them the read kind and the "file_path" member as
// the one path.
constexpr std::array cursorReadEvents = {"beforeReadFile"sv, "beforeTabFileRead"sv};
// Events reported after the action ran; cursorPost treats the two whose names contain "Edit" as
// writes and any of them that carries a "command" as shell.
constexpr std::array cursorPostEvents = {"afterFileEdit"sv,      "afterTabFileEdit"sv,    "postToolUse"sv,
                                         "postToolUseFailure"sv, "afterShellExecution"sv, "afterMCPExecution"sv};
// Events that open or close a session; they carry no action to judge.
constexpr std::array cursorSessionEvents = {"sessionStart"sv, "sessionEnd"sv, "workspaceOpen"sv};

// Cursor may send an MCP tool's input as an object or as the JSON text of one, which may
// nest too deeply to be read whole like the message itself.
json cursorToolInput(const json& message, ActionEvent& event) {
    const json& input = member(message, "tool_input");
    // An empty object falls through to the text form, so `{}` beside an encoded input does not
    // hide the encoded one.
    if (input.is_object() && !input.empty()) return input;
    if (auto encoded = text(message, "tool_input")) {
        size_t deepValues = 0;
        auto decoded = JSONFile::decodeForeign(*encoded, &deepValues);
        if (decoded && decoded->is_object()) {
            // The decoded object is still used when some values were too deep; the event only
            // carries the tooDeep mark.
            if (deepValues > 0) event.tooDeep = true;
            return std::move(*decoded);
        }
    }
    // Anything else (missing, neither object nor decodable text, or text decoding to a list)
    // becomes an empty object, so callers always receive an object.
    return json::object();
}

void cursorMCP(ActionEvent& event, const json& message) {
    event.phase = Phase::preAction;
    event.kind = ActionKind::mcp;
    // A call without "tool_name" is named "mcp", which is also what mcpNameWrites sees below.
    event.tool = text(message, "tool_name").value_or("mcp");
    event.mcpServer = text(message, "mcp_server_name");
    // "mcp_server_name" wins; "server" is read only when the first is absent.
    if (!event.mcpServer) event.mcpServer = text(message, "server");
    // cursorToolInput runs here, so it may set tooDeep before paths are taken from the decoded
    // input.
    event.paths = detail::pathOrFileEntries(cursorToolInput(message, event));
    event.mcpWrites = detail::mcpNameWrites(event.tool);
    // The target is the "url", or the "command" when no url is given.
    event.url = text(message, "url");
    if (!event.url) event.url = text(message, "command");
}

void cursorPost(ActionEvent& event, const json& message, const std::string& name) {
    event.phase = Phase::post;
    // For example, "afterFileEdit" and "afterTabFileEdit" become writes, while "postToolUse" or
    // "afterShellExecution" stay other.
    event.kind = name.find("Edit") != std::string::npos ? ActionKind::write : ActionKind::other;
    if (auto path = text(message, "file_path")) event.paths = {*path};
    // Checked after the name, so a "command" present on any post event turns the kind into shell,
    // even on an edit event.
    if (auto command = text(message, "command")) {
        event.command = std::move(command);
        event.kind = ActionKind::shell;
    }
}

}  // namespace

ActionEvent parseCursor(const json& message, const Environment& env) {
    // A message without an event name is handled as a shell gate, the branch that sets the shell
    // kind and reads "command".
    std::string name = text(message, "hook_event_name").value_or("beforeShellExecution");
    std::vector<std::string> roots = detail::textList(member(message, "workspace_roots"));
    std::optional<std::string> firstRoot;
    if (!roots.empty()) firstRoot = roots.front();
    auto folder = text(message, "cwd");
    // Cursor sends an empty "cwd" for the agent's shell commands, which run in the workspace.
    if (folder && folder->empty()) folder.reset();
    // Folder order: non-empty "cwd", first workspace root, the Cursor project variable, the Claude
    // project variable, then PWD; orCurrentFolder resolves whatever is left.
    if (!folder) folder = firstRoot;
    if (!folder) folder = envValue(env, EnvName::cursorProjectDir);
    if (!folder) folder = envValue(env, EnvName::claudeProjectDir);
    if (!folder) folder = envValue(env, EnvName::pwd);
    std::string cwd = orCurrentFolder(folder);
    // An empty first root is skipped, and the project is derived from the working folder instead.
    std::string project = firstRoot && !firstRoot->empty() ? *firstRoot : Paths::projectRoot(cwd);
    // The event starts as a pre-action of kind other; each branch below overrides only what its
    // event needs.
    ActionEvent event(Agent::cursor, name, Phase::preAction, name, ActionKind::other, cwd, project);
    // "conversation_id" is preferred; "session_id" is read only when it is absent.
    event.sessionId = text(message, "conversation_id");
    if (!event.sessionId) event.sessionId = text(message, "session_id");

    if (name == "beforeShellExecution") {
        event.kind = ActionKind::shell;
        event.tool = "shell";
        event.command = text(message, "command");
    } else if (isOneOf(name, cursorReadEvents)) {
        event.kind = ActionKind::read;
        event.tool = "read";
        if (auto path = text(message, "file_path")) event.paths = {*path};
    } else if (name == "beforeMCPExecution") {
        cursorMCP(event, message);
    } else if (name == "beforeSubmitPrompt") {
        event.phase = Phase::prompt;
        event.kind = ActionKind::prompt;
        event.tool = "prompt";
        event.content = text(message, "prompt");
    } else if (name == "preToolUse") {
        std::string tool = text(message, "tool_name").value_or("tool");
        const json& input = member(message, "tool_input");
        // The input may come as the JSON text of an object, as it may for beforeMCPExecution;
        // an object is read where it lies (a write's content may be large).
        if (input.is_string()) applyTool(event, tool, cursorToolInput(message, event));
        else applyTool(event, tool, input);
    } else if (isOneOf(name, cursorPostEvents)) {
        cursorPost(event, message, name);
    } else if (isOneOf(name, cursorSessionEvents)) {
        // Session events keep no tool, paths or command.
        event.phase = Phase::session;
        event.kind = ActionKind::session;
    } else {
        // Unknown names get Phase::other, which decideReadingBook lets through without evaluating
        // rules.
        event.phase = Phase::other;
    }
    return event;
}

ActionEvent parseWindsurf(const json& message, const Environment& env) {
    // "agent_action_name" is preferred over "hook_event_name"; with neither, the message is
    // handled as a pre_run_command.
    auto named = text(message, "agent_action_name");
    if (!named) named = text(message, "hook_event_name");
    std::string name = named.value_or("pre_run_command");
    // Anything but an object reads as empty details.
    const json& details = member(message, "tool_info");
    // The folder comes from the tool details, then PWD; no project variable is consulted here.
    auto folder = text(details, "cwd");
    if (!folder) folder = envValue(env, EnvName::pwd);
    std::string cwd = orCurrentFolder(folder);
    // Only a "pre_" prefix makes a pre-action: "post_read_code" and any unknown name start as
    // post, and "pre_user_prompt" is moved to prompt below.
    Phase basePhase = name.starts_with("pre_") ? Phase::preAction : Phase::post;
    ActionEvent event(Agent::windsurf, name, basePhase, name, ActionKind::other, cwd, Paths::projectRoot(cwd));
    event.sessionId = text(message, "trajectory_id");

    if (name == "pre_run_command" || name == "post_run_command") {
        event.kind = ActionKind::shell;
        event.tool = "run_command";
        // "command_line" is preferred over "command".
        event.command = text(details, "command_line");
        if (!event.command) event.command = text(details, "command");
    } else if (name == "pre_read_code" || name == "post_read_code") {
        event.kind = ActionKind::read;
        event.tool = "read_code";
        if (auto path = text(details, "file_path")) event.paths = {*path};
    } else if (name == "pre_write_code" || name == "post_write_code") {
        event.kind = ActionKind::write;
        event.tool = "write_code";
        if (auto path = text(details, "file_path")) event.paths = {*path};
        const json& edits = member(details, "edits");
        // The edits count only when they form an array of objects; a single non-object element
        // discards all their text.
        bool allObjects = edits.is_array();
        for (const auto& edit : edits)
            if (!edit.is_object()) allObjects = false;
        if (allObjects) {
            std::string content;
            bool first = true;
            // Pieces are joined with newlines, skipping edits without "new_string": edits
            // [{"new_string":"a"}, {}, {"new_string":"b"}] give "a\nb".
            for (const auto& edit : edits) {
                auto piece = text(edit, "new_string");
                if (!piece) continue;
                if (!first) content += '\n';
                content += *piece;
                first = false;
            }
            // An array with no usable pieces still sets the content, to an empty string.
            event.content = std::move(content);
        }
    } else if (name == "pre_mcp_tool_use" || name == "post_mcp_tool_use") {
        event.kind = ActionKind::mcp;
        event.mcpServer = text(details, "mcp_server_name");
        const std::string tool = text(details, "mcp_tool_name").value_or("tool");
        // Server "git" and tool "push" give "mcp__git__push"; a missing server reads "server", a
        // missing tool "tool".
        event.tool = "mcp__" + event.mcpServer.value_or("server") + "__" + tool;
        event.paths = detail::pathOrFileEntries(member(details, "mcp_tool_arguments"));
        // Writes are judged from the bare tool name, not the composed "mcp__" name.
        event.mcpWrites = detail::mcpNameWrites(tool);
    } else if (name == "pre_user_prompt") {
        event.phase = Phase::prompt;
        event.kind = ActionKind::prompt;
        event.content = text(details, "user_prompt");
    } else {
        // Unknown names end as Phase::other whatever their prefix.
        event.phase = Phase::other;
    }
    return event;
}

}  // namespace brask::Adapters
