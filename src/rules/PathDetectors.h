#pragma once
// Small detectors for single paths and single shell commands: which words may name files,
// what touching a path means, which files a download writes and whether a command decodes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/NameTable.h"
#include "rules/RuleHit.h"
#include "rules/SecretPaths.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {

// A word as written on the command line (not expanded) that may name a file.
struct PathCandidate {
    std::string word;
    bool written = false;

    bool operator==(const PathCandidate&) const = default;
};

// Programs that only read the paths they are given.
NameView readOnlyTools();

// The words of a command that may name files: arguments and the values after "=", then
// output redirections (written), then input redirections.
std::vector<PathCandidate> pathCandidates(const ShellCommand& command);

// The part of a word that is offered as a path: without a leading "@" or "<"; nothing for
// a process substitution, an address or a number.
std::optional<std::string_view> offeredPath(std::string_view word);

// pathCandidates one by one, as views into the command's words: visit(word, written).
template <class Visit> void forEachPathCandidate(const ShellCommand& command, Visit&& visit) {
    auto offer = [&](std::string_view word, bool written) {
        if (auto path = offeredPath(word)) visit(*path, written);
    };
    for (size_t k = 1; k < command.argv.size(); ++k) {
        const std::string_view word = command.argv[k];
        const size_t equals = word.find('=');
        if (word.starts_with("-")) {
            if (equals != std::string_view::npos) offer(word.substr(equals + 1), false);
            continue;
        }
        if (equals != std::string_view::npos && equals < word.find('/')) offer(word.substr(equals + 1), false);
        offer(word, false);
    }
    for (const auto& target : command.redirOut) offer(target, true);
    for (const auto& source : command.redirIn) offer(source, false);
}

// What touching one absolute, normalised path means: a secret hit, then a tamper hit. No
// program (a tool call) changes the agents' settings only by writing; a named program
// changes them unless it is one of readOnlyTools ("cat" stands for any of those).
std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program);
// The same against the agent configuration lists fetched once for many paths, and a folder
// (when given) whose files are classified more quickly.
std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                          const SecretPaths::ConfigLists& lists, const SecretPaths::NamesFolder* folder = nullptr);

// pathHits of the path and, when followLinks is set, of its link target (one level), the
// latter with " (through the symlink ~/…)" after their reasons. When the call's file-system
// questions have run out before the link could be looked up, the path may lead anywhere:
// "secret.indirect" and an uncheckable hit take the place of the target's hits.
std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks);
std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks, const SecretPaths::ConfigLists& lists,
                                   const SecretPaths::NamesFolder* folder = nullptr);

// resolvingPathHits (links followed) of each file a wildcard pattern matched on disk, with
// " (matched by “pattern”)" after their reasons.
void appendMatchedPathHits(const std::vector<std::string>& matches, std::string_view pattern, bool writing,
                           std::optional<std::string_view> program, const SecretPaths::ConfigLists& lists,
                           std::vector<Hit>& hits);
// "secret.indirect" for a pattern whose matches were not all seen and could be a secret file.
Hit patternCouldMatchSecretHit(std::string_view pattern);

// The detail of the uncheckable hit for a path (as shown) that was not looked up on disk
// because the call's file-system questions ran out.
std::string unlookedUpDetail(std::string_view shown);
// The uncheckable hit for a wildcard pattern (as written) left unmatched, or matched in part,
// because the call's disk globs had done all the work they may.
Hit globsLeftOutHit(std::string_view pattern);

// The files a curl or wget command writes, as written on the line ("-" and empty left out).
std::vector<std::string> downloadedFiles(const ShellCommand& command);

// Whether the command decodes base64 and similar encodings.
bool isDecoder(const ShellCommand& command);

}  // namespace brask::RuleEngine
