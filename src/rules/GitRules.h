#pragma once
// Git operations that lose work or rewrite shared history, and containers that mount a
// dangerous part of the machine.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rules/RuleHit.h"

namespace brask {
struct ActionEvent;
struct ShellCommand;
}  // namespace brask

namespace brask::RuleEngine {

// git aliases set earlier on the line, by lower-case name: the text each stands for.
using GitAliases = std::map<std::string, std::string, std::less<>>;

// A command named "git": force pushes, pushes to main or master, hard resets, forced cleans.
// The subcommand may be an alias given with -c or one of `aliases`.
std::vector<Hit> gitHits(const ShellCommand& command, const ActionEvent& event, const GitAliases* aliases = nullptr);

// Adds the alias that «git config [options] [set] alias.NAME VALUE» sets, if the command
// is one.
void recordGitAlias(const ShellCommand& command, GitAliases& aliases);

// The branch checked out in the repository that holds the folder; nothing for a detached
// head or when it cannot be read.
std::optional<std::string> currentBranch(const std::string& folder);

// For docker, podman and nerdctl: a short description of a dangerous mount of a container
// being started, or nothing.
std::optional<std::string> dockerHostMount(const ShellCommand& command);

}  // namespace brask::RuleEngine
