#pragma once
// The detector for shell command lines: walks the simple commands of a parsed line the way
// a shell would run them, then checks the line as a whole.

#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleHit.h"

namespace brask {
struct ActionEvent;
struct ParsedShell;
}  // namespace brask

namespace brask::RuleEngine {

// The raw hits of a whole parsed line. Never fails; reads the file system (links, globs,
// folder listings, a repository's HEAD) and changes nothing.
std::vector<Hit> shellHits(const ParsedShell& parsed, const ActionEvent& event);

// Programs that talk to the network.
bool isNetworkTool(std::string_view name);
// Programs that name paths without reading what is in them.
bool isNonReading(std::string_view name);
// Database clients, for DROP statements on the line.
bool isDbClient(std::string_view name);
// Agent launch flags that turn the safety prompts off.
bool isBypassFlag(std::string_view word);

}  // namespace brask::RuleEngine
