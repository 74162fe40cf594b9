#pragma once
// Agents started with their safety prompts turned off (by flags or configuration
// overrides on their command lines), found in the argument vectors of processes: the
// hook's own ancestors on every call that matters, and all of the user's processes for the
// app. No state; nothing here fails or throws.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "model/Enums.h"

namespace brask::ProcessInspector {

struct AgentProcess {
    int32_t pid = 0;
    // The agent the process belongs to, when its arguments tell.
    std::optional<Agent> agent;
    // The first element of the argument vector.
    std::string executable;
    // The whole argument vector, first element included.
    std::vector<std::string> args;
    // The unsafe-launch reasons found in args, in the order found.
    std::vector<std::string> reasons;

    int32_t id() const { return pid; }
    bool operator==(const AgentProcess&) const = default;
};

// The unsafe-launch reasons of up to `depth` ancestor processes, starting with the hook's
// parent, plus "agent runs as root" when the effective user id is 0; without repeats,
// sorted.
std::vector<std::string> ancestorUnsafeReasons(int depth);

// A process's argument vector, argument 0 first, decoded as UTF-8 with invalid sequences
// replaced by U+FFFD; absent when it cannot be read.
std::optional<std::vector<std::string>> arguments(pid_t pid);

// The unsafe-launch reasons of an argument vector, in argument order (repeats possible).
std::vector<std::string> unsafeReasons(const std::vector<std::string>& args);

// The agent an argument vector belongs to, judged by its first three arguments. Cline runs
// inside an editor and has no process of its own to recognise.
std::optional<Agent> agent(const std::vector<std::string>& args);

// The real user's processes (other than this one) that were launched unsafely, in the
// order the system lists them.
std::vector<AgentProcess> unsafeAgentProcesses();

// A process's parent process id; absent when it cannot be read or is below 2.
std::optional<pid_t> parentPID(pid_t pid);

}  // namespace brask::ProcessInspector
