#pragma once
// The wrappers a command line puts in front of the program it runs (sudo, env, timeout,
// xargs, nohup, flock, ...), peeled off with every option that takes a value, in its short,
// long and --option=value forms, as each wrapper's manual lists them.

#include <string>
#include <vector>

#include "shell/ShellCommand.h"

namespace brask::ShellLexer {

// Peels wrappers and leading assignments off a command (ShellLexer::strip). The scripts a
// wrapper runs through a shell (flock -c) are appended to `scripts` when given.
void peelWrappers(ShellCommand& command, std::vector<std::string>* scripts);

}  // namespace brask::ShellLexer
