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

}  // namespace brask::RuleEngine
