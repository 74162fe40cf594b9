#pragma once
// One rule that matched one event.

#include <optional>
#include <string>

#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct RuleMatch {
    std::string ruleId;
    std::string ruleName;
    std::string category;
    Severity severity;
    RuleAction action;
    // Completes a sentence whose subject is the action.
    std::string reason;

    bool operator==(const RuleMatch&) const = default;

    json toJSON() const;
    static std::optional<RuleMatch> fromJSON(const json& value);
};

}  // namespace brask
