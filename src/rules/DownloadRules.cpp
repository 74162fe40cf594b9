// Download-and-run steps of the shell line walker. Empty until the download rules are
// written; the walker already calls them in their place.

#include "rules/ShellSteps.h"

namespace brask::RuleEngine {

void pipedIntoShellStep(CommandStep&) {}
void substitutedCodeStep(CommandStep&) {}
void sourcedDownloadStep(CommandStep&) {}
void runsDownloadedFileStep(CommandStep&) {}
void recordDownloadsStep(CommandStep&) {}

}  // namespace brask::RuleEngine
