/*
 * Sorts each agent's install state into the summary's lists and words the warning from them. The
 * lists are filled once, in the constructor, and the other methods only read them.
 */
#include "setup/ProtectionSummary.h"

#include "model/Brand.h"

namespace brask {
namespace {

// Joins display names with ", " and gives an empty string for an empty list.
std::string names(const std::vector<Agent>& agents) {
    std::string out;
    for (Agent agent : agents) {
        if (!out.empty()) out += ", ";
        out += displayName(agent);
    }
    return out;
}

}  // namespace

// Walks allCases<Agent>() rather than the map, so each list keeps that order. A removed agent
// counts as installable, and a notDetected one joins no list.
ProtectionSummary::ProtectionSummary(const std::map<Agent, InstallState>& states) {
    for (Agent agent : allCases<Agent>()) {
        auto it = states.find(agent);
        if (it == states.end()) continue;
        switch (it->second.kind) {
        case InstallState::Case::installed: protectedAgents.push_back(agent); break;
        case InstallState::Case::notInstalled:
        case InstallState::Case::removed: installable.push_back(agent); break;
        case InstallState::Case::disabled: disabled.push_back(agent); break;
        case InstallState::Case::notDetected: break;
        }
    }
}

std::optional<Agent> ProtectionSummary::firstInstallable() const {
    if (installable.empty()) return std::nullopt;
    return installable.front();
}

std::string ProtectionSummary::detectedNames() const { return names(installable); }

// Installable agents take precedence: with one installable and one disabled agent, the text names
// only the installable one.
std::string ProtectionSummary::warningBody() const {
    if (!installable.empty())
        return std::string(Brand::appName) + " only sees what agents send to its hook. Found: " + detectedNames() +
               ". Install it to start.";
    if (!disabled.empty())
        return "The hook is in " + names(disabled) + ", but hooks are turned off there. See Agents.";
    return "No supported agent found on this Mac (" + names(allCases<Agent>()) +
           "). Install one, then open Agents \u25B8 Install.";
}

}  // namespace brask
