#pragma once
// Searches that go looking for secrets: file-name globs that can reach secret files, and
// searches for secret-looking text in folders that hold secret files.

#include <string>
#include <vector>

#include "rules/RuleHit.h"

namespace brask {
struct ActionEvent;
struct ShellCommand;
}  // namespace brask

namespace brask::RuleEngine {

// The grep family and the recursive search tools on a shell line, run in `folder`.
std::vector<Hit> searchHits(const ShellCommand& command, const std::string& folder);
// The agents' own search tools.
std::vector<Hit> toolSearchHits(const ActionEvent& event);
// Whether the absolute path is, or directly holds, a secret file.
bool folderHasSecret(const std::string& path, bool includeHidden);

}  // namespace brask::RuleEngine
