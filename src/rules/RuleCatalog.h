#pragma once
// The fixed table of built-in rules: what every detector reports under, with each rule's
// name, group, severity and default action per preset.

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enums.h"

namespace brask {

enum class RuleCategory { secrets, destructive, git, exfiltration, system, selfProtection, custom };

template <> struct EnumNames<RuleCategory> {
    static constexpr auto names = std::to_array<std::string_view>(
        {"secrets", "destructive", "git", "exfiltration", "system", "selfProtection", "custom"});
};

std::string_view title(RuleCategory category);

struct BuiltinRule {
    std::string_view id;
    std::string_view name;
    RuleCategory category;
    Severity severity;
    std::string_view summary;
    std::array<RuleAction, 3> defaults;  // strict, balanced, permissive

    RuleAction action(Preset preset) const { return defaults[static_cast<size_t>(preset)]; }
};

namespace RuleCatalog {

// Every built-in rule, in the catalogue's order.
const std::vector<BuiltinRule>& all();
// The rule with this id; null when there is none.
const BuiltinRule* byId(std::string_view id);
// The rules that no exception and no pause switches off.
const std::set<std::string, std::less<>>& alwaysOn();

}  // namespace RuleCatalog
}  // namespace brask
