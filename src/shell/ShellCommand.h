#pragma once
// One simple command of a shell line, after wrappers (sudo, env, nohup, xargs, ...) and the
// leading NAME=value words were peeled off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask {

struct ShellCommand {
    std::vector<std::string> argv;      // the first word is the program as written
    std::vector<std::string> redirOut;  // output redirection targets, in order
    std::vector<std::string> redirIn;   // input redirection targets, in order
    bool viaSudo = false;               // a sudo or doas wrapper was peeled off
    bool viaXargs = false;              // an xargs wrapper was peeled off
    std::vector<std::string> assigns;   // NAME=value words before the first wrapper
    int64_t pipeline = 0;               // number of the pipeline the command belongs to
    int64_t position = 0;               // 0 for the first command of its pipeline

    // argv without the program.
    std::vector<std::string> args() const;
    // Last path component of the program ("/usr/bin/rm" gives "rm"); empty without argv.
    std::string name() const;
    // Arguments that begin with "-", except "-" itself ("--" is a flag).
    std::vector<std::string> flags() const;
    // Arguments that do not begin with "-", and "-" itself.
    std::vector<std::string> operands() const;
    // True when a flag is "--" + longName or "--" + longName + "=...", or when a short flag
    // cluster ("-rf") holds shortName.
    bool hasFlag(std::optional<char> shortName, std::optional<std::string_view> longName = std::nullopt) const;

    bool operator==(const ShellCommand&) const = default;
};

}  // namespace brask
