#pragma once
// A parsed shell line: its simple commands (nested command texts included) and every word.

#include <string>
#include <vector>

#include "shell/ShellCommand.h"

namespace brask {

struct ParsedShell {
    std::string raw;                    // the parsed text, unchanged
    std::vector<ShellCommand> commands;
    std::vector<std::string> allWords;
    bool tooDeep = false;  // some nested text lay past the depth limit and was not parsed

    bool operator==(const ParsedShell&) const = default;
};

}  // namespace brask
