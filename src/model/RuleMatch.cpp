/*
 * Converts one rule match to and from a JSON object with six keys, writing severity and action
 * through their enumeration forms.
 */
#include "model/RuleMatch.h"

namespace brask {

json RuleMatch::toJSON() const {
    return json{{"ruleId", ruleId},           {"ruleName", ruleName},       {"category", category},
                {"severity", enumToJSON(severity)}, {"action", enumToJSON(action)}, {"reason", reason}};
}

std::optional<RuleMatch> RuleMatch::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    RuleMatch match{f.string("ruleId"),
                    f.string("ruleName"),
                    f.string("category"),
                    f.enumeration<Severity>("severity"),
                    f.enumeration<RuleAction>("action"),
                    f.string("reason")};
    // All six fields are read before f.ok() is checked, so one failed field makes the whole match
    // absent.
    if (!f.ok()) return std::nullopt;
    return match;
}

}  // namespace brask
