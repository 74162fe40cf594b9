#include "hook/ProcessInspector.h"

#include <algorithm>

#include "platform/Platform.h"

namespace brask::ProcessInspector {

std::vector<std::string> ancestorUnsafeReasons(int /*depth*/) {
    // The walk over the ancestors' argument vectors comes with the process table reader;
    // until then only the hook's own rights are looked at.
    std::vector<std::string> reasons;
    if (platform::effectiveUserId() == 0) reasons.push_back("agent runs as root");
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    return reasons;
}

}  // namespace brask::ProcessInspector
