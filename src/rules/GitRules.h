#pragma once
// Git operations that lose work or rewrite shared history, and containers that mount a
// dangerous part of the machine.

#include <optional>
#include <string>
#include <vector>

#include "rules/RuleHit.h"

namespace brask {
struct ActionEvent;
struct ShellCommand;
}  // namespace brask

namespace brask::RuleEngine {

// A command named "git": force pushes, pushes to main or master, hard resets, forced cleans.
std::vector<Hit> gitHits(const ShellCommand& command, const ActionEvent& event);

// The branch checked out in the repository that holds the folder; nothing for a detached
// head or when it cannot be read.
std::optional<std::string> currentBranch(const std::string& folder);

// For docker, podman and nerdctl: a short description of a dangerous mount of a container
// being started, or nothing.
std::optional<std::string> dockerHostMount(const ShellCommand& command);

}  // namespace brask::RuleEngine
