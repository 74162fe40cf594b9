#pragma once
// Code that reaches a shell or an interpreter straight from the network or from a decoder.
// The checks themselves are steps of the shell line walker (ShellSteps.h).

#include <string_view>

namespace brask::RuleEngine {

// sh, bash, zsh, dash, ksh, fish, csh, tcsh.
bool isShell(std::string_view name);
// python, python3, perl, ruby, node, php, osascript.
bool isInterpreter(std::string_view name);

}  // namespace brask::RuleEngine
