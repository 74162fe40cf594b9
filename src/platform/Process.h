#pragma once
// The process table, read from /proc. Every query answers for one moment only: a process
// can end, and its id be reused, between two of them.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brask::platform {

pid_t processId();
pid_t parentProcessId();

// The parent process id of a process; absent when the process is gone or its entry cannot
// be read.
std::optional<pid_t> parentProcessIdOf(pid_t pid);

// A process's argument vector as the bytes it holds, argument 0 first, at most the
// system's argument limit in all; absent when the process is gone or its arguments cannot
// be read. A process without an argument area (a kernel thread, a process that has
// exited but not been reaped) has the empty vector.
std::optional<std::vector<std::string>> processArguments(pid_t pid);

// Seconds since this process started (exec, to the system's clock tick), counted on the
// clock that also runs while the machine sleeps; absent when the system does not say.
std::optional<double> secondsSinceStart();

// The ids of the processes whose real user id is `uid`, in the order the system lists them.
std::vector<pid_t> processesOfUser(uid_t uid);

}  // namespace brask::platform
