#pragma once
// Small detectors for single paths and single shell commands: which words may name files,
// what touching a path means, which files a download writes and whether a command decodes.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rules/RuleHit.h"
#include "rules/SecretPaths.h"

namespace brask {
struct ShellCommand;
}

namespace brask::RuleEngine {

// A word as written on the command line (not expanded) that may name a file.
struct PathCandidate {
    std::string word;
    bool written = false;

    bool operator==(const PathCandidate&) const = default;
};

// Programs that only read the paths they are given.
const std::unordered_set<std::string_view>& readOnlyTools();

// The words of a command that may name files: arguments and the values after "=", then
// output redirections (written), then input redirections.
std::vector<PathCandidate> pathCandidates(const ShellCommand& command);

// What touching one absolute, normalised path means: a secret hit, then a tamper hit. No
// program (a tool call) changes the agents' settings only by writing; a named program
// changes them unless it is one of readOnlyTools ("cat" stands for any of those).
std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program);
// The same against the agent configuration lists fetched once for many paths.
std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                          const SecretPaths::ConfigLists& lists);

// pathHits of the path and, when followLinks is set, of its link target (one level), the
// latter with " (through the symlink ~/…)" after their reasons.
std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks);
std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks, const SecretPaths::ConfigLists& lists);

// The files a curl or wget command writes, as written on the line ("-" and empty left out).
std::vector<std::string> downloadedFiles(const ShellCommand& command);

// Whether the command decodes base64 and similar encodings.
bool isDecoder(const ShellCommand& command);

}  // namespace brask::RuleEngine
