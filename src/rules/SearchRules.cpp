// Search rules. Empty until they are written; the shell line walker and the evaluation
// already call them in their place.

#include "rules/SearchRules.h"

namespace brask::RuleEngine {

std::vector<Hit> searchHits(const ShellCommand&, const std::string&) { return {}; }
std::vector<Hit> toolSearchHits(const ActionEvent&) { return {}; }
bool folderHasSecret(const std::string&, bool) { return false; }

}  // namespace brask::RuleEngine
