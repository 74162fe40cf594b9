#pragma once
// The raw finding of a detector. RuleEngine is a namespace spread over one header per
// detector group; each reopens it.

#include <string>

namespace brask::RuleEngine {

struct Hit {
    std::string ruleId;  // a built-in rule id of the catalogue
    std::string reason;

    bool operator==(const Hit&) const = default;
};

// A part of a call that could not be checked. It reaches the user as "brask.oversize",
// which asks at least, beside whatever the rest of the call matched.
inline Hit uncheckable(const std::string& detail) { return {"brask.oversize", "can't be checked: " + detail}; }

}  // namespace brask::RuleEngine
