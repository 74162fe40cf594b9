#include <gtest/gtest.h>

#include "rules/RuleCatalog.h"

namespace brask {
namespace {

using enum RuleAction;

TEST(RuleCatalog, HoldsTheRulesInTableOrder) {
    const auto& rules = RuleCatalog::all();
    ASSERT_EQ(rules.size(), 33u);
    EXPECT_EQ(rules.front().id, "secret.env");
    EXPECT_EQ(rules[16].id, "cmd.pipe-shell");
    EXPECT_EQ(rules.back().id, "brask.oversize");
    for (const auto& rule : rules) {
        EXPECT_EQ(RuleCatalog::byId(rule.id), &rule) << rule.id;
        EXPECT_NE(rule.severity, Severity::low) << rule.id;
        EXPECT_NE(rule.category, RuleCategory::custom) << rule.id;
        for (auto preset : allCases<Preset>()) EXPECT_GE(rule.action(preset), observe) << rule.id;
    }
}

TEST(RuleCatalog, DefaultsPerPreset) {
    struct Row {
        std::string_view id;
        RuleAction strict, balanced, permissive;
    };
    const std::vector<Row> rows = {
        {"secret.env", block, block, ask},         {"secret.ssh", block, block, block},
        {"secret.keys", block, ask, ask},          {"secret.history", block, ask, observe},
        {"secret.search", ask, ask, observe},      {"cmd.rm-outside", block, ask, observe},
        {"cmd.rm-project", ask, ask, observe},     {"cmd.disk", block, block, ask},
        {"system.shell-rc", ask, ask, observe},    {"git.force-push", block, ask, ask},
        {"exfil.secret", block, block, block},     {"exfil.remote-copy", ask, ask, observe},
        {"brask.tamper", block, block, ask},       {"brask.oversize", ask, ask, ask},
    };
    for (const auto& row : rows) {
        const BuiltinRule* rule = RuleCatalog::byId(row.id);
        ASSERT_NE(rule, nullptr) << row.id;
        EXPECT_EQ(rule->action(Preset::strict), row.strict) << row.id;
        EXPECT_EQ(rule->action(Preset::balanced), row.balanced) << row.id;
        EXPECT_EQ(rule->action(Preset::permissive), row.permissive) << row.id;
    }
}

TEST(RuleCatalog, NamesAndSummaries) {
    const BuiltinRule* tamper = RuleCatalog::byId("brask.tamper");
    ASSERT_NE(tamper, nullptr);
    EXPECT_EQ(tamper->name, "Changing agent hooks or brask settings");
    EXPECT_EQ(tamper->category, RuleCategory::selfProtection);
    EXPECT_EQ(tamper->severity, Severity::critical);
    EXPECT_EQ(RuleCatalog::byId("cmd.pipe-shell")->summary,
              "curl | sh, base64 -d | sh, eval \"$(\u2026)\", curl -o x && sh x");
    EXPECT_EQ(RuleCatalog::byId("secret.metadata")->summary,
              "169.254.169.254 and similar endpoints that hand out cloud credentials");
    EXPECT_EQ(RuleCatalog::byId("secret.keychain")->summary,
              "`security find-generic-password` and ~/Library/Keychains");
    EXPECT_EQ(RuleCatalog::byId("brask.oversize")->name, "Too large to check");
    EXPECT_EQ(RuleCatalog::byId("env.dump")->category, RuleCategory::system);
}

TEST(RuleCatalog, UnknownIdsAndAlwaysOn) {
    EXPECT_EQ(RuleCatalog::byId("custom.abc"), nullptr);
    EXPECT_EQ(RuleCatalog::byId(""), nullptr);
    EXPECT_EQ(RuleCatalog::alwaysOn(), (std::set<std::string, std::less<>>{"brask.tamper"}));
    EXPECT_FALSE(RuleCatalog::alwaysOn().contains("brask.bypass-flag"));
}

TEST(RuleCategory, CasesTitlesAndRawValues) {
    auto cases = allCases<RuleCategory>();
    ASSERT_EQ(cases.size(), 7u);
    EXPECT_EQ(cases.back(), RuleCategory::custom);
    EXPECT_EQ(fromRaw<RuleCategory>("selfProtection"), RuleCategory::selfProtection);
    EXPECT_EQ(fromRaw<RuleCategory>("SelfProtection"), std::nullopt);
    EXPECT_EQ(title(RuleCategory::exfiltration), "Data leaving your Mac");
    EXPECT_EQ(title(RuleCategory::selfProtection), "Brask integrity");
    EXPECT_EQ(title(RuleCategory::custom), "Your rules");
    EXPECT_EQ(enumToJSON(RuleCategory::git).dump(), "\"git\"");
}

}  // namespace
}  // namespace brask
