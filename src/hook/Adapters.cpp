#include "hook/Adapters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <span>

#include "model/NameTable.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "shell/ShellLexer.h"

namespace brask::Adapters {
namespace {

using namespace std::string_view_literals;

constexpr std::array shellToolNames = {"bash"sv,           "shell"sv,           "exec_command"sv, "local_shell"sv,
                                       "container.exec"sv, "run_shell_command"sv, "execute_command"sv,
                                       "run_terminal_cmd"sv, "terminal"sv,        "unified_exec"sv, "shell_command"sv};
constexpr std::array readToolNames = {"read"sv,          "read_file"sv, "view"sv, "notebookread"sv,
                                      "read_many_files"sv, "readfile"sv,  "cat"sv};
constexpr std::array writeToolNames = {"write"sv,          "edit"sv,        "multiedit"sv,     "notebookedit"sv,
                                       "write_file"sv,     "replace"sv,     "edit_file"sv,     "write_to_file"sv,
                                       "replace_in_file"sv, "create_file"sv, "str_replace_editor"sv,
                                       "search_replace"sv, "delete_file"sv};
constexpr std::array searchToolNames = {"glob"sv,       "grep"sv,       "ls"sv,          "list_directory"sv,
                                        "search_file_content"sv, "search_files"sv, "list_files"sv,
                                        "codebase_search"sv, "file_search"sv, "list_dir"sv};
constexpr std::array globToolNames = {"glob"sv, "file_search"sv};
constexpr std::array webToolNames = {"webfetch"sv,   "websearch"sv,  "web_fetch"sv, "google_web_search"sv,
                                     "web_search"sv, "browser_action"sv, "fetch"sv};

constexpr std::array listPathKeys = {"paths"sv, "file_paths"sv, "files"sv};
constexpr std::array patchFileMarkers = {"*** Add File: "sv, "*** Update File: "sv, "*** Delete File: "sv,
                                         "*** Move to: "sv};
constexpr std::array shellWrapperNames = {"bash"sv, "sh"sv, "zsh"sv};
constexpr std::string_view shellSpecialCharacters = " \t\"'$`\\|&;<>()*?";

template <size_t N> bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
    for (auto entry : table)
        if (entry == name) return true;
    return false;
}

std::string shellQuoted(const std::string& part) {
    if (!part.empty() && part.find_first_of(shellSpecialCharacters) == std::string::npos) return part;
    std::string out = "'";
    for (char c : part) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

// The first of the keys present in the object, whatever its value; null when none is.
const json& firstPresent(const json& object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (detail::has(object, key)) return detail::member(object, key);
    static const json null;
    return null;
}

std::optional<std::string> firstText(const json& object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys)
        if (auto value = detail::text(object, key)) return value;
    return std::nullopt;
}

// The paths an object names under the keys that hold one path; empty texts name none.
void appendNamedPaths(const json& object, std::vector<std::string>& found) {
    for (auto key : pathKeys)
        if (auto value = detail::text(object, key); value && !value->empty()) found.push_back(std::move(*value));
}

// A list of files may name each by its text or by an object with its path (and, say, the
// lines to read): either way the tool acts on that path.
std::vector<std::string> inputPaths(const json& input) {
    std::vector<std::string> found;
    appendNamedPaths(input, found);
    for (auto key : listPathKeys) {
        const json& list = detail::member(input, key);
        if (!list.is_array()) continue;
        for (const auto& element : list) {
            if (element.is_object()) appendNamedPaths(element, found);
            else if (auto value = str(element)) found.push_back(std::move(*value));
        }
    }
    return found;
}

// A list of objects only; an empty list counts.
bool isListOfObjects(const json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

// The keys that name a shell tool's own folder, and Cursor's one more.
constexpr std::array<std::string_view, 3> shellFolderKeys = {"workdir", "cwd", "dir_path"};
constexpr std::array<std::string_view, 4> cursorShellFolderKeys = {"workdir", "cwd", "dir_path", "working_directory"};

// The shell tool's own folder: the first of the keys present, when it names one. An empty
// text is passed over (Cursor sends "cwd":"" beside the folder the command runs in).
void applyShellFolder(ActionEvent& event, const json& input, std::span<const std::string_view> keys) {
    for (auto key : keys) {
        if (!detail::has(input, key)) continue;
        auto folder = detail::text(input, key);
        if (folder && folder->empty()) continue;
        if (folder) event.cwd = Paths::normalize(*folder, event.cwd);
        return;
    }
}

void applyShell(ActionEvent& event, const json& input,
                std::span<const std::string_view> folderKeys = shellFolderKeys) {
    event.kind = ActionKind::shell;
    event.command = commandString(firstPresent(input, {"command", "cmd", "commandLine"}));
    applyShellFolder(event, input, folderKeys);
}

// A word no command line holds: set on a line of its own after a command line, it stands as
// a word of its own right after an operator only when that command line ends cleanly.
constexpr std::string_view lineEndProbe = "brask_line_end_probe";

// False when a command line leaves something open at its end (a quote, a substitution, a
// here-document without its closing line, a trailing backslash): the line after it would be
// read as part of it.
bool endsCleanly(const std::string& line) {
    std::vector<std::string> nested;
    auto tokens = ShellLexer::tokenize(line + "\n" + std::string(lineEndProbe), nested);
    size_t count = tokens.size();
    if (count == 0 || !tokens.back().isWord() || tokens.back().text != lineEndProbe) return false;
    return count == 1 || tokens[count - 2].isOp();
}

// A program and its argument list, which Cline starts without a shell: the words are the
// program's own, so they are judged as a list's words are, each quoted where the shell
// would read it otherwise. Nothing when the object is not of that form.
std::optional<std::string> argumentVector(const json& entry) {
    if (!detail::has(entry, "args")) return std::nullopt;
    const json& args = detail::member(entry, "args");
    auto program = detail::text(entry, "command");
    if (!program || !(args.is_array() || args.is_null())) return std::nullopt;
    json words = json::array({*program});
    if (args.is_array()) words.insert(words.end(), args.begin(), args.end());
    return commandString(words);
}

// One entry of a command list: a command line as text, as a list of words, as a program
// with its argument list, or as an object holding a line under "command" or "cmd".
std::optional<std::string> commandEntry(const json& entry) {
    if (entry.is_array()) return commandString(entry);
    if (!entry.is_object()) return str(entry);
    if (auto words = argumentVector(entry)) return words;
    return commandString(firstPresent(entry, {"command", "cmd"}));
}

// Several command lines in one call run one after the other: they are judged as one line
// of line-feed-separated commands, so that what one sets up is seen by the next. A line
// that does not end cleanly would run into the next one here, which the agent runs on its
// own: the call cannot pass as fully checked.
void applyCommandLines(ActionEvent& event, const json& input) {
    if (!detail::has(input, "commands")) {
        applyShell(event, input);
        if (auto words = argumentVector(input)) event.command = std::move(words);
        return;
    }
    event.kind = ActionKind::shell;
    const json& commands = detail::member(input, "commands");
    if (commands.is_array()) {
        std::vector<std::string> lines;
        for (const auto& entry : commands)
            if (auto line = commandEntry(entry)) lines.push_back(std::move(*line));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (!endsCleanly(lines[i])) event.unfinished = true;
        event.command = Text::joined(lines, "\n");
    } else {
        event.command = commandEntry(commands);
    }
    applyShellFolder(event, input, shellFolderKeys);
}

void applyPatch(ActionEvent& event, const json& input) {
    event.kind = ActionKind::write;
    auto patch = firstText(input, {"input", "patch"});
    if (!patch) patch = commandString(detail::member(input, "command"));
    std::string text = patch.value_or("");
    event.paths = patchPaths(text);
    event.content = std::move(text);
}

void applyWrite(ActionEvent& event, const json& input, std::optional<std::string_view> ownContentKey = std::nullopt) {
    event.kind = ActionKind::write;
    event.paths = inputPaths(input);
    std::vector<std::string> parts;
    for (auto key : {"content"sv, "new_string"sv, "new_source"sv, "diff"sv, "new_str"sv})
        if (auto value = detail::text(input, key)) parts.push_back(std::move(*value));
    if (ownContentKey)
        if (auto value = detail::text(input, *ownContentKey)) parts.push_back(std::move(*value));
    const json& edits = detail::member(input, "edits");
    if (isListOfObjects(edits))
        for (const auto& edit : edits)
            if (auto value = detail::text(edit, "new_string")) parts.push_back(std::move(*value));
    // One part (the usual write) is moved rather than copied: it may be a megabyte.
    event.content = parts.size() == 1 ? std::move(parts.front()) : Text::joined(parts, "\n");
}

void applySearch(ActionEvent& event, const json& input, std::string_view lowerName,
                 std::optional<std::string_view> ownGlobKey = std::nullopt) {
    event.kind = ActionKind::search;
    event.paths = inputPaths(input);
    std::vector<std::string> candidates;
    for (auto key : {"glob"sv, "include"sv, "file_pattern"sv})
        if (auto value = detail::text(input, key)) candidates.push_back(std::move(*value));
    if (ownGlobKey)
        if (auto value = detail::text(input, *ownGlobKey)) candidates.push_back(std::move(*value));
    if (contains(globToolNames, lowerName)) {
        for (auto key : {"pattern"sv, "query"sv})
            if (auto value = detail::text(input, key)) candidates.push_back(std::move(*value));
    } else {
        event.searchPattern = firstText(input, {"pattern", "regex", "query"});
    }
    std::vector<std::string> globs;
    for (auto& candidate : candidates)
        if (!candidate.empty()) globs.push_back(std::move(candidate));
    event.globs = std::move(globs);
}

// The MCP tool's own name, without the server's: mcp__<server>__<tool>, <server>__<tool>
// (Cline), MCP:<tool> (Cursor), mcp_<server>_<tool> (Gemini, whose server is named beside
// the call; here its words stay in), or the tool named inside use_mcp_tool's input.
std::string ownMCPToolName(const std::string& toolName, const json& input) {
    std::string lower = Text::lowercased(toolName);
    if (lower == "use_mcp_tool") return detail::text(input, "tool_name").value_or("");
    auto parts = Text::split(toolName, "__");
    if (parts.size() >= 2) {
        size_t first = parts.size() >= 3 && Text::lowercased(parts[0]) == "mcp" ? 2 : 1;
        return Text::joined(std::vector<std::string>(parts.begin() + first, parts.end()), "__");
    }
    if (lower.starts_with("mcp:") || lower.starts_with("mcp_")) return toolName.substr(4);
    return toolName;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a file: URI's path, its %XX escapes decoded (a NUL excepted).
std::string uriDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The file a file: URI names. A URI reader stops its path at "?" or "#"; a server that only
// takes the scheme off reads them as part of the name, so both are kept then.
std::vector<std::string> fileURIPaths(std::string_view uri) {
    std::string_view rest;
    std::string scheme = Text::asciiLowercased(uri.substr(0, std::min<size_t>(uri.size(), 7)));
    if (scheme == "file://") rest = uri.substr(7);
    else if (scheme.starts_with("file:")) rest = uri.substr(5);
    else return {};
    if (Text::asciiLowercased(rest.substr(0, std::min<size_t>(rest.size(), 10))) == "localhost/") rest.remove_prefix(9);
    std::vector<std::string> found{uriDecoded(rest.substr(0, rest.find_first_of("?#")))};
    if (rest.find_first_of("?#") != std::string_view::npos) found.push_back(uriDecoded(rest));
    return found;
}

// A resource read from an MCP server: a file: URI reads that file.
void applyMCPResource(ActionEvent& event, const std::string& toolName, const json& input) {
    applyMCP(event, toolName, input);
    if (auto uri = detail::text(input, "uri"))
        for (auto& path : fileURIPaths(*uri)) event.paths.push_back(std::move(path));
}

}  // namespace

void applyMCP(ActionEvent& event, const std::string& toolName, const json& input) {
    event.kind = ActionKind::mcp;
    auto parts = Text::split(toolName, "__");
    if (parts.size() >= 3) event.mcpServer = parts[1];
    if (auto server = detail::text(input, "server_name")) event.mcpServer = std::move(*server);
    event.paths = inputPaths(input);
    const json& arguments = detail::member(input, "arguments");
    for (auto& path : detail::pathOrFileEntries(arguments.is_object() ? arguments : input))
        event.paths.push_back(std::move(path));
    event.mcpWrites = detail::mcpNameWrites(ownMCPToolName(toolName, input));
}

namespace {

// A read of a list of files, each named by a text or by an object with its path (and the
// lines to read); a list key holding one text or one such object names that one file.
void applyFileList(ActionEvent& event, const json& input) {
    event.kind = ActionKind::read;
    event.paths = inputPaths(input);
    for (auto key : listPathKeys) {
        const json& list = detail::member(input, key);
        if (list.is_string()) event.paths.push_back(list.get<std::string>());
        if (list.is_object()) appendNamedPaths(list, event.paths);
    }
}

// Cline's codebase search looks for each of its queries (one text or a list of them).
void applyQueries(ActionEvent& event, const json& input) {
    applySearch(event, input, "search_codebase");
    std::vector<std::string> patterns;
    if (event.searchPattern) patterns.push_back(*event.searchPattern);
    const json& queries = detail::member(input, "queries");
    for (auto& query : detail::textList(queries)) patterns.push_back(std::move(query));
    if (auto one = str(queries)) patterns.push_back(std::move(*one));
    std::erase_if(patterns, [](const std::string& pattern) { return pattern.empty(); });
    if (!patterns.empty()) event.searchPattern = Text::joined(patterns, "|");
}

// A read of the files that glob patterns name; the patterns left out narrow the read and
// are not part of it.
void applyGlobRead(ActionEvent& event, const json& input) {
    event.kind = ActionKind::read;
    event.paths = inputPaths(input);
    if (!detail::has(input, "include")) return;
    const json& include = detail::member(input, "include");
    std::vector<std::string> candidates = detail::textList(include);
    if (auto one = str(include)) candidates.push_back(std::move(*one));
    std::vector<std::string> globs;
    for (auto& glob : candidates)
        if (!glob.empty()) globs.push_back(std::move(glob));
    event.globs = std::move(globs);
}

// A fetch of one or more web addresses; several are kept together, separated by blanks.
void applyWebFetch(ActionEvent& event, const json& input) {
    event.kind = ActionKind::web;
    std::vector<std::string> urls;
    // The request list is read even beside a single address: it may name other ones.
    if (auto first = firstText(input, {"url", "query", "prompt"})) urls.push_back(std::move(*first));
    for (const auto& request : detail::member(input, "requests")) {
        auto url = request.is_object() ? detail::text(request, "url") : str(request);
        if (url) urls.push_back(std::move(*url));
    }
    if (!urls.empty()) event.url = Text::joined(urls, " ");
}

// The tools whose names only one agent uses, read the way that agent sends them. True
// when the name was one of them.
bool applyAgentTool(ActionEvent& event, const std::string& toolName, const std::string& name, const json& input) {
    switch (event.agent) {
        case Agent::cline:
            if (name == "run_commands") applyCommandLines(event, input);
            // Publishing files sends them out: each is read.
            else if (name == "read_files" || name == "publish_artifacts") applyFileList(event, input);
            else if (name == "editor") applyWrite(event, input, "new_text");
            else if (name == "search_codebase") applyQueries(event, input);
            else if (name == "fetch_web_content") applyWebFetch(event, input);
            else return false;
            return true;
        case Agent::gemini:
            if (name == "grep_search") applySearch(event, input, name, "include_pattern");
            else if (name == "read_many_files" && detail::has(input, "include")) applyGlobRead(event, input);
            else if (name == "read_mcp_resource") applyMCPResource(event, toolName, input);
            else return false;
            return true;
        case Agent::cursor:
            if (name == "shell") applyShell(event, input, cursorShellFolderKeys);
            else if (name == "delete") applyWrite(event, input);
            else if (name.starts_with("mcp:")) applyMCP(event, toolName, input);
            else return false;
            return true;
        default: return false;
    }
}

// Cline names an MCP tool by its server and the tool's own name: <server>__<tool>.
std::optional<std::string> clineMCPServer(const ActionEvent& event, const std::string& toolName) {
    if (event.agent != Agent::cline) return std::nullopt;
    size_t separator = toolName.find("__");
    if (separator == std::string::npos || separator == 0 || separator + 2 >= toolName.size()) return std::nullopt;
    return toolName.substr(0, separator);
}

const json& emptyObject() {
    static const json object = json::object();
    return object;
}

// Cline's tools whose parser also takes, in place of the whole input, the list or the text
// that the tool otherwise reads under one key.
struct WholeInputKey {
    std::string_view tool;
    std::string_view key;
};
constexpr std::array<WholeInputKey, 4> clineWholeInputKeys = {
    {{"run_commands", "commands"}, {"read_files", "files"}, {"search_codebase", "queries"}, {"apply_patch", "input"}}};

// The input as the object the tool reads; null when it is no such input.
std::optional<json> wholeInputAsObject(const ActionEvent& event, std::string_view name, const json& input) {
    if (event.agent != Agent::cline || !(input.is_array() || input.is_string())) return std::nullopt;
    for (const auto& row : clineWholeInputKeys)
        if (row.tool == name) return json::object({{std::string(row.key), input}});
    return std::nullopt;
}

}  // namespace

namespace detail {

const json& member(const json& object, std::string_view key) {
    static const json null;
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool has(const json& object, std::string_view key) { return object.is_object() && object.contains(key); }

std::optional<std::string> text(const json& object, std::string_view key) { return str(member(object, key)); }

std::vector<std::string> pathOrFileEntries(const json& object) {
    std::vector<std::string> found;
    if (!object.is_object()) return found;
    for (const auto& [key, value] : object.items()) {
        std::string lower = Text::lowercased(key);
        if (lower.find("path") == std::string::npos && lower.find("file") == std::string::npos) continue;
        if (auto entry = str(value)) found.push_back(std::move(*entry));
    }
    return found;
}

bool mcpNameWrites(std::string_view name) {
    static constexpr auto writingWords =
        nameTable("write", "edit", "create", "append", "move", "delete", "remove", "rename", "copy", "save",
                  "replace", "patch", "insert", "update", "set", "put", "mkdir", "touch", "unlink", "rm", "mv", "cp");
    std::string word;
    auto saysItWrites = [&word] {
        std::string lower = Text::asciiLowercased(word);
        word.clear();
        if (writingWords.contains(lower)) return true;
        return lower.size() > 1 && lower.back() == 's' && writingWords.contains(lower.substr(0, lower.size() - 1));
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letterOrDigit = std::isalnum(c) != 0;
        // A capital after a small letter starts a word too: writeFile, WriteFile.
        const bool capitalAfterSmall = std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(name[i - 1]));
        if ((!letterOrDigit || capitalAfterSmall) && !word.empty() && saysItWrites()) return true;
        if (letterOrDigit) word += static_cast<char>(c);
    }
    return !word.empty() && saysItWrites();
}

std::vector<std::string> textList(const json& value) {
    std::vector<std::string> items;
    if (!value.is_array()) return items;
    for (const auto& element : value)
        if (auto item = str(element)) items.push_back(std::move(*item));
    return items;
}

std::string orCurrentFolder(const std::optional<std::string>& folder) {
    return folder ? *folder : platform::currentDirectory();
}

std::optional<std::string> envValue(const Environment& env, EnvName name) {
    auto it = env.find(std::string(environmentNames[static_cast<size_t>(name)]));
    if (it == env.end()) return std::nullopt;
    return it->second;
}

}  // namespace detail

std::optional<std::string> str(const json& value) {
    switch (value.type()) {
        case json::value_t::string: return value.get_ref<const std::string&>();
        case json::value_t::boolean: return value.get<bool>() ? "1" : "0";
        case json::value_t::number_integer: return std::to_string(value.get<int64_t>());
        case json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
        case json::value_t::number_float: {
            double d = value.get<double>();
            // A whole number written as 30.0 or 3e1 reads as 30, as it does everywhere else.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return std::to_string(static_cast<int64_t>(d));
            return value.dump();
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> commandString(const json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> parts = detail::textList(value);
    if (parts.empty()) return std::string();
    if (parts.size() >= 3 && contains(shellWrapperNames, Paths::lastComponent(parts[0])) &&
        parts[1].starts_with("-") && parts[1].ends_with("c")) {
        return Text::joined(std::vector<std::string>(parts.begin() + 2, parts.end()), " ");
    }
    for (auto& part : parts) part = shellQuoted(part);
    return Text::joined(parts, " ");
}

std::vector<std::string> patchPaths(std::string_view text) {
    std::vector<std::string> found;
    auto add = [&found](std::string path) {
        for (const auto& existing : found)
            if (existing == path) return;
        found.push_back(std::move(path));
    };
    for (const auto& line : Text::split(text, "\n")) {
        if (line.empty()) continue;
        for (auto marker : patchFileMarkers)
            if (line.starts_with(marker)) add(std::string(Text::trimmed(std::string_view(line).substr(marker.size()))));
        if (line.starts_with("+++ ") || line.starts_with("--- ")) {
            std::string path(Text::trimmed(std::string_view(line).substr(4)));
            if (path.starts_with("a/") || path.starts_with("b/")) path.erase(0, 2);
            if (!path.empty() && path != "/dev/null") add(std::move(path));
        }
    }
    return found;
}

void applyTool(ActionEvent& event, const std::string& toolName, const json& rawInput) {
    event.tool = toolName;
    std::string name = Text::lowercased(toolName);
    const std::optional<json> whole = wholeInputAsObject(event, name, rawInput);
    const json& input = whole ? *whole : rawInput.is_object() ? rawInput : emptyObject();
    if (applyAgentTool(event, toolName, name, input)) return;
    if (contains(shellToolNames, name)) {
        applyShell(event, input);
    } else if (name == "apply_patch") {
        applyPatch(event, input);
    } else if (contains(readToolNames, name)) {
        event.kind = ActionKind::read;
        event.paths = inputPaths(input);
    } else if (contains(writeToolNames, name)) {
        applyWrite(event, input);
    } else if (contains(searchToolNames, name)) {
        applySearch(event, input, name);
    } else if (contains(webToolNames, name)) {
        event.kind = ActionKind::web;
        event.url = firstText(input, {"url", "query", "prompt"});
    } else if (name == "access_mcp_resource") {
        applyMCPResource(event, toolName, input);
    } else if (name.starts_with("mcp__") || name.starts_with("mcp_") || name == "use_mcp_tool") {
        applyMCP(event, toolName, input);
    } else if (auto server = clineMCPServer(event, toolName)) {
        applyMCP(event, toolName, input);
        event.mcpServer = std::move(server);
    } else {
        event.kind = ActionKind::other;
        event.paths = inputPaths(input);
    }
}

ActionEvent parse(Agent agent, const json& message, const Environment& env) {
    switch (agent) {
        case Agent::claude:
        case Agent::codex: return parseClaudeLike(agent, message, env);
        case Agent::cursor: return parseCursor(message, env);
        case Agent::gemini: return parseGemini(message, env);
        case Agent::windsurf: return parseWindsurf(message, env);
        case Agent::cline: return parseCline(message, env);
    }
    return parseClaudeLike(agent, message, env);
}

}  // namespace brask::Adapters
