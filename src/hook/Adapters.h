#pragma once
// The per-agent adapters: reading each agent's hook message into an ActionEvent, reading
// tool calls, and writing the answer in the form the agent understands. Nothing here
// fails or throws on any message.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hook/HookOutput.h"
#include "hook/Verdict.h"
#include "model/ActionEvent.h"
#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask::Adapters {

// The process environment: variable name to value.
using Environment = std::map<std::string, std::string>;

// The variables the parsers complete a message from. A parser names them only through this
// enumeration, so the hook can copy just these from its environment and none goes missing.
enum class EnvName { pwd, claudeProjectDir, geminiProjectDir, cursorProjectDir };
inline constexpr std::array<std::string_view, 4> environmentNames = {"PWD", "CLAUDE_PROJECT_DIR", "GEMINI_PROJECT_DIR",
                                                                     "CURSOR_PROJECT_DIR"};

// The keys of a tool input that hold one path, in the order they are read.
inline constexpr std::array<std::string_view, 12> pathKeys = {
    "file_path", "path", "absolute_path", "notebook_path", "filePath", "target_file",
    "dir_path",  "directory", "file", "filename", "source", "destination"};

// Lenient reading of one value as text: a text unchanged, a number as its decimal text, a
// Boolean as "1" or "0"; null (also standing for a missing value), a list or an object
// gives nothing.
std::optional<std::string> str(const json& value);
// One command line from a text or a list of words; nothing for any other value. A list
// that runs a shell wrapper with -c (or -lc, ...) gives the wrapped command unquoted.
std::optional<std::string> commandString(const json& value);
// The file names a patch or unified diff names, without repeats, in order of first mention.
std::vector<std::string> patchPaths(std::string_view text);
// Sets the tool, the kind and the targets of the event from a tool call. Reads the event's
// cwd, so the caller sets it first. An input that is not an object counts as empty.
void applyTool(ActionEvent& event, const std::string& toolName, const json& input);
// Makes the event an MCP call of the tool: its server (from an mcp__<server>__<tool> name or
// the input's "server_name") and the paths its input or arguments name.
void applyMCP(ActionEvent& event, const std::string& toolName, const json& input);

// The agents' parsers. Each takes the decoded message (anything other than an object
// reads as an empty one) and the environment, and always returns a complete event.
ActionEvent parseClaudeLike(Agent agent, const json& message, const Environment& env);
ActionEvent parseGemini(const json& message, const Environment& env);
ActionEvent parseCline(const json& message, const Environment& env);
ActionEvent parseCursor(const json& message, const Environment& env);
ActionEvent parseWindsurf(const json& message, const Environment& env);
// Chooses the parser by agent.
ActionEvent parse(Agent agent, const json& message, const Environment& env);

// The answer for a verdict in the form of the event's agent.
HookOutput render(const Verdict& verdict, const ActionEvent& event);

// Readers shared by the parsers.
namespace detail {
// The entry for the key; null when it is missing or the value is not an object.
const json& member(const json& object, std::string_view key);
bool has(const json& object, std::string_view key);
// str of the entry for the key.
std::optional<std::string> text(const json& object, std::string_view key);
// The value of every entry whose key, lower-cased, holds "path" or "file", when that value
// is a text or a number; in the object's own order.
std::vector<std::string> pathOrFileEntries(const json& object);
// Whether an MCP tool's own name (without its server's) says that it changes files: one of
// its words writes, edits, creates, appends, moves or deletes (or says so in other words).
bool mcpNameWrites(std::string_view name);
// Each text or number of a list, as text; nothing when the value is not a list.
std::vector<std::string> textList(const json& value);
std::optional<std::string> envValue(const Environment& env, EnvName name);
// The folder found, else the process's current folder: the last candidate of every
// working-folder chain.
std::string orCurrentFolder(const std::optional<std::string>& folder);
}  // namespace detail

}  // namespace brask::Adapters
