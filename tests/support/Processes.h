#pragma once
// Real processes for the tests that read the process table: a long-lived child with any
// argument vector at all, and chains of shells that carry words on their command lines.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TestSupport.h"

namespace brask::test {

// A child started from `program` with exactly `argv` as its argument vector (argument 0
// included, so it can claim any name). Its standard input is a pipe that stays open for
// the life of the object, so "/bin/sh -c 'read -r line'" waits until then; the child is
// ended and reaped when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }
    // Ends the child and waits until it has exited; with reap false it stays behind as a
    // zombie until the object goes.
    void end(bool reap);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
};

// The command line that runs `command` below a chain of shells, one for each entry of
// `levels`: levels[0] is the command's parent, levels[1] its grandparent, and so on. Each
// shell carries its entry's words on its command line and does nothing with them.
std::vector<std::string> belowShells(std::vector<std::string> command,
                                     const std::vector<std::vector<std::string>>& levels);

// Runs the real hook with the home's environment below a chain of shells (as belowShells),
// the whole chain started through `launcher` (a program that replaces itself with the
// rest of its command line, such as setpriv) when one is given.
ProcessResult runHookBelowShells(const HookHome& home, const std::vector<std::vector<std::string>>& levels,
                                 const std::string& input, const std::vector<std::string>& launcher = {},
                                 const std::map<std::string, std::string>& extraEnv = {});

}  // namespace brask::test
