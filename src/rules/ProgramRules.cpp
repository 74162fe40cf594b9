// Program steps of the shell line walker. Empty until the program rules are written; the
// walker already calls them in their place.

#include "rules/ShellSteps.h"

namespace brask::RuleEngine {

void programStep(CommandStep&) {}
void shellStartupWriteStep(CommandStep&) {}
void sudoStep(CommandStep&) {}
void rawDiskWriteStep(CommandStep&) {}
void formatStep(CommandStep&) {}

}  // namespace brask::RuleEngine
