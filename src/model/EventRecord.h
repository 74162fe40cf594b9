#pragma once
// The logged account of one hook call: one line of the event log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct EventRecord {
    std::string id;
    Date ts;
    Agent agent = Agent::claude;
    std::string hookEvent;
    ActionKind kind = ActionKind::other;
    std::string tool;
    std::string summary;
    std::string cwd;
    std::string project;
    std::optional<std::string> sessionId;
    Outcome outcome = Outcome::allowed;
    Via via = Via::noMatch;
    std::optional<std::string> ruleId;
    std::optional<std::string> ruleName;
    std::optional<std::string> reason;
    std::optional<Severity> severity;
    std::optional<Outcome> wouldBe;
    std::optional<std::vector<std::string>> unsafe;
    std::optional<int64_t> latencyMs;

    bool operator==(const EventRecord&) const = default;

    // The last path component of the project folder.
    std::string projectName() const;

    json toJSON() const;
    static std::optional<EventRecord> fromJSON(const json& value);
};

}  // namespace brask
