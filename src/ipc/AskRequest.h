#pragma once
// The question the hook puts to the desktop app when the winning rule match asks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Enums.h"
#include "model/JSONFile.h"
#include "model/RuleMatch.h"

namespace brask {

struct AskRequest {
    std::string type = "ask";
    std::string id;
    Agent agent = Agent::claude;
    ActionKind kind = ActionKind::other;
    std::string tool;
    // What a remembered answer to this question would refer to.
    std::string target;
    // Already shortened and masked.
    std::string summary;
    std::string cwd;
    std::string project;
    RuleMatch match;
    std::vector<RuleMatch> otherMatches;
    // Seconds the app may wait for the user's answer.
    int64_t timeout = 0;
    std::vector<std::string> unsafe;
    Date createdAt;

    bool operator==(const AskRequest&) const = default;

    // A new request: type "ask", a fresh upper-case UUID as id, made now.
    static AskRequest make(Agent agent, ActionKind kind, std::string tool, std::string target, std::string summary,
                           std::string cwd, std::string project, RuleMatch match, std::vector<RuleMatch> otherMatches,
                           int64_t timeout, std::vector<std::string> unsafe);

    json toJSON() const;
    // The request's line for the socket, newline included, at most `maxBytes` long. A
    // request that would not fit has its target cut as far as needed and marked with "…";
    // only when that is not enough are its other free texts (summary, folders, tool, rule
    // names and reasons, unsafe reasons) cut too, the longest first. Throws when the
    // request cannot be encoded.
    std::string line(size_t maxBytes) const;
    // Strict: all fourteen keys with values of the right type, or nothing.
    static std::optional<AskRequest> fromJSON(const json& value);
};

}  // namespace brask
