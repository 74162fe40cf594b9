#include <gtest/gtest.h>

#include "setup/ProtectionSummary.h"

namespace brask {
namespace {

TEST(ProtectionSummary, ListsFollowTheAgentOrderAndLeaveOutAgentsNotFound) {
    ProtectionSummary summary({{Agent::gemini, InstallState::notDetected()},
                               {Agent::cursor, InstallState::removed()},
                               {Agent::codex, InstallState::notInstalled()},
                               {Agent::claude, InstallState::installed()}});
    EXPECT_EQ(summary.protectedAgents, std::vector<Agent>{Agent::claude});
    EXPECT_EQ(summary.installable, (std::vector<Agent>{Agent::codex, Agent::cursor}));
    EXPECT_TRUE(summary.disabled.empty());
    EXPECT_EQ(summary.firstInstallable(), Agent::codex);
    EXPECT_EQ(summary.detectedNames(), "Codex CLI, Cursor");
    EXPECT_TRUE(summary.hasProtection());
    EXPECT_TRUE(summary.anyDetected());
    EXPECT_EQ(summary.warningBody(), "Kestro only sees what agents send to its hook. Found: Codex CLI, Cursor. Install it to start.");
}

TEST(ProtectionSummary, AgentsWithHooksTurnedOff) {
    ProtectionSummary summary({{Agent::cline, InstallState::disabled("b")}, {Agent::windsurf, InstallState::disabled("a")}});
    EXPECT_EQ(summary.disabled, (std::vector<Agent>{Agent::windsurf, Agent::cline}));
    EXPECT_FALSE(summary.hasProtection());
    EXPECT_TRUE(summary.anyDetected());
    EXPECT_EQ(summary.firstInstallable(), std::nullopt);
    EXPECT_EQ(summary.detectedNames(), "");
    EXPECT_EQ(summary.warningBody(), "The hook is in Windsurf, Cline, but hooks are turned off there. See Agents.");
}

TEST(ProtectionSummary, NothingFoundAndEverythingProtectedGiveTheSameText) {
    const std::string none = "No supported agent found on this Mac (Claude Code, Codex CLI, Cursor, Gemini CLI, Windsurf, "
                             "Cline). Install one, then open Agents \xE2\x96\xB8 Install.";
    ProtectionSummary empty(std::map<Agent, InstallState>{});
    EXPECT_EQ(empty, ProtectionSummary());
    EXPECT_FALSE(empty.hasProtection());
    EXPECT_FALSE(empty.anyDetected());
    EXPECT_EQ(empty.firstInstallable(), std::nullopt);
    EXPECT_EQ(empty.warningBody(), none);

    std::map<Agent, InstallState> all;
    for (Agent agent : allCases<Agent>()) all[agent] = InstallState::installed();
    ProtectionSummary covered(all);
    EXPECT_EQ(covered.protectedAgents, allCases<Agent>());
    EXPECT_TRUE(covered.hasProtection());
    EXPECT_EQ(covered.warningBody(), none);
}

TEST(ProtectionSummary, InstallableComesBeforeTurnedOff) {
    ProtectionSummary summary({{Agent::claude, InstallState::disabled("x")}, {Agent::cline, InstallState::removed()}});
    EXPECT_EQ(summary.warningBody(), "Kestro only sees what agents send to its hook. Found: Cline. Install it to start.");
}

}  // namespace
}  // namespace brask
