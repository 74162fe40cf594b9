#pragma once
// The hook program's two commands for the desktop app: "--ping" tells whether the app is
// running, "approvals" lists the app's pending approvals or resolves one of them.

#include <optional>
#include <string>
#include <vector>

namespace brask::AppCommands {

struct Result {
    // Everything for standard output; the commands never write to standard error.
    std::string out;
    int exitCode = 0;
};

// Runs the app command that the process arguments (the program's path first) name, or
// gives absent when they name none. "--ping" anywhere wins over "approvals" as the first
// argument; a "--version" must have been handled before. The socket is the app's own
// unless a path is given.
std::optional<Result> run(const std::vector<std::string>& args,
                          const std::optional<std::string>& socketPath = std::nullopt);

}  // namespace brask::AppCommands
