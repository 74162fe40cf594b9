#pragma once
// Which agents the hook covers, which could be covered and which switch hooks off, with the
// one warning the app shows when something is missing. Reads no file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Enums.h"
#include "setup/InstallState.h"

namespace brask {

struct ProtectionSummary {
    // Each list follows the order of allCases<Agent>(). Agents not found, or with no state
    // given, are in none of them.
    std::vector<Agent> protectedAgents;  // installed
    std::vector<Agent> installable;      // notInstalled or removed
    std::vector<Agent> disabled;         // disabled, whatever the reason

    ProtectionSummary() = default;
    explicit ProtectionSummary(const std::map<Agent, InstallState>& states);

    bool operator==(const ProtectionSummary&) const = default;

    bool hasProtection() const { return !protectedAgents.empty(); }
    bool anyDetected() const { return !protectedAgents.empty() || !installable.empty() || !disabled.empty(); }
    std::optional<Agent> firstInstallable() const;
    // The display names of the installable agents only, joined by ", ".
    std::string detectedNames() const;
    // Does not look at the protected agents: with every agent protected it is the text for
    // no agent found; whether to show it at all is the app's call.
    std::string warningBody() const;
};

}  // namespace brask
