/*
 * Tests the enum helpers: exact raw-string round trips, ordering by declaration, display titles,
 * the full case list, and which agent and action-kind pairs support a native ask.
 */
#include <gtest/gtest.h>

#include "model/Enums.h"

namespace brask {
namespace {

TEST(Enums, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromRaw<Agent>("claude"), Agent::claude);
    EXPECT_EQ(fromRaw<Agent>("Claude"), std::nullopt);
    EXPECT_EQ(rawValue(Phase::permissionRequest), "permissionRequest");
    // Only a JSON string can decode to an enum, so a number gives nullopt.
    EXPECT_EQ(enumFromJSON<Phase>(nlohmann::json(1)), std::nullopt);
    EXPECT_EQ(enumToJSON(Phase::permissionRequest).dump(), "\"permissionRequest\"");
}

TEST(Enums, OrderFollowsDeclaration) {
    EXPECT_LT(RuleAction::observe, RuleAction::ask);
    // allow is declared after off, so max picks allow.
    EXPECT_EQ(std::max(RuleAction::allow, RuleAction::off), RuleAction::allow);
    for (auto s : {Severity::low, Severity::medium, Severity::high}) EXPECT_GT(Severity::critical, s);
}

TEST(Enums, Titles) {
    EXPECT_EQ(title(RuleAction::observe), "Log only");
    EXPECT_EQ(title(Outcome::asked), "Asked agent");
    EXPECT_EQ(title(Via::fallback), "App not running");
    EXPECT_EQ(displayName(Agent::codex), "Codex CLI");
    EXPECT_EQ(title(Severity::critical), "Critical");
}

TEST(Enums, AllAgentsInDeclarationOrder) {
    std::vector<std::string_view> names;
    for (auto a : allCases<Agent>()) names.push_back(rawValue(a));
    // The parentheses keep the commas in the braces from splitting the macro arguments.
    EXPECT_EQ(names, (std::vector<std::string_view>{"claude", "codex", "cursor", "gemini", "windsurf", "cline"}));
}

TEST(Enums, SupportsNativeAsk) {
    // Native ask depends on both the agent and the action kind: cursor supports it for mcp but not
    // for read.
    EXPECT_TRUE(supportsNativeAsk(Agent::claude, ActionKind::other));
    EXPECT_TRUE(supportsNativeAsk(Agent::cursor, ActionKind::mcp));
    EXPECT_FALSE(supportsNativeAsk(Agent::cursor, ActionKind::read));
    EXPECT_FALSE(supportsNativeAsk(Agent::gemini, ActionKind::shell));
}

}  // namespace
}  // namespace brask
