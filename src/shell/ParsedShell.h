#pragma once
// A parsed shell line: its simple commands (nested command texts included) and every word.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/ShellCommand.h"

namespace brask {

// Looked up by any text, so that a text is copied only when it is stored.
struct NestedTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The command each nested text (a substitution's, a script's) is when it is one simple
// command and nothing else, by the text; none for any other text. Kept from the parse, so
// that what expands a substitution later takes its command from here rather than parsing
// its text again.
using SimpleCommands = std::unordered_map<std::string, std::optional<ShellCommand>, NestedTextHash, std::equal_to<>>;

struct ParsedShell {
    std::string raw;                    // the parsed text, unchanged
    std::vector<ShellCommand> commands;
    std::vector<std::string> allWords;
    bool tooDeep = false;  // some nested text lay past the depth limit and was not parsed
    SimpleCommands simpleCommands;  // of the nested texts that were parsed

    bool operator==(const ParsedShell&) const = default;
};

}  // namespace brask
