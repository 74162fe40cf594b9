#pragma once
// The text a command hands to a shell to run: the script of "sh -c" after any options, the
// text given to eval, and what echo or printf print (for a shell they are piped into, and for
// a command substitution of them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ShellCommand.h"

namespace brask::ShellLexer {

// The scripts a command hands to a shell as text: the script of "sh -c" (after any options)
// and the text given to eval.
std::vector<std::string> scriptsOf(const ShellCommand& command);
// The same for a command whose name (ShellCommand::name) the caller has at hand.
std::vector<std::string> scriptsOf(const ShellCommand& command, std::string_view name);

// Shells that run a script given with -c, a here-string or their standard input.
bool isShellName(std::string_view name);

// A program that copies what it reads on standard input to its output unchanged (cat
// without files, tee): text piped through it stays the text it was.
bool passesInputThrough(const ShellCommand& command);

// A file name that stands for standard input ("/dev/stdin", "/dev/fd/0", ...).
bool isStandardInputFile(std::string_view file);

// A program that runs as shell code what it reads on standard input, beside the shells:
// «source /dev/stdin», «. /dev/stdin», «eval "$(cat)"».
bool runsStandardInput(const ShellCommand& command, std::string_view name);

// What echo or printf with these arguments prints, without the trailing line feeds a
// command substitution drops; nothing for another program or a format it cannot tell.
std::optional<std::string> printedText(std::string_view name, const std::vector<std::string>& args);

}  // namespace brask::ShellLexer
