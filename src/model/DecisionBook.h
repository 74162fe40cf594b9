#pragma once
// The user's standing answers: remembered decisions and time-limited exceptions.

#include <optional>
#include <string>
#include <vector>

#include "model/ActionEvent.h"
#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct RememberedDecision {
    using Scope = RememberedScope;

    std::string id;
    std::optional<Agent> agent;
    std::optional<std::string> project;
    std::string ruleId;
    std::string target;
    bool allow = false;
    Scope scope = Scope::project;
    Date createdAt;
    std::optional<Date> expiresAt;

    // A new decision with a fresh id, made now.
    static RememberedDecision make(std::optional<Agent> agent, std::optional<std::string> project,
                                   std::string ruleId, std::string target, bool allow, Scope scope,
                                   std::optional<Date> expiresAt);
    // Over when its end is not later than now (the current time unless given).
    bool isExpired() const;
    bool isExpired(Date now) const;
    bool operator==(const RememberedDecision&) const = default;

    json toJSON() const;
    static std::optional<RememberedDecision> fromJSON(const json& value);
};

struct BraskException {
    std::string id;
    std::optional<std::string> project;
    std::optional<Agent> agent;
    std::optional<std::string> ruleId;
    std::string note;
    Date createdAt;
    Date expiresAt;

    static BraskException make(std::optional<std::string> project, std::optional<Agent> agent,
                               std::optional<std::string> ruleId, std::string note, Date expiresAt);
    bool isExpired() const;
    bool isExpired(Date now) const;
    bool operator==(const BraskException&) const = default;

    json toJSON() const;
    static std::optional<BraskException> fromJSON(const json& value);
};

struct DecisionBook {
    std::vector<RememberedDecision> remembered;
    std::vector<BraskException> exceptions;

    bool operator==(const DecisionBook&) const = default;

    // The decisions file's book without the entries that do not decode, or the empty book
    // when the file is missing or is no book at all.
    static DecisionBook load();
    void save() const;
    // The first unexpired entry that covers the event for the rule, in stored order; expiry
    // is judged at now, the current time unless given.
    std::optional<RememberedDecision> rememberedFor(const ActionEvent& event, const std::string& ruleId) const;
    std::optional<RememberedDecision> rememberedFor(const ActionEvent& event, const std::string& ruleId,
                                                    Date now) const;
    std::optional<BraskException> exceptionFor(const ActionEvent& event, const std::string& ruleId) const;
    std::optional<BraskException> exceptionFor(const ActionEvent& event, const std::string& ruleId, Date now) const;
    void pruneExpired();
    void pruneExpired(Date now);

    json toJSON() const;
    // Absent unless both lists are there; entries that do not decode are left out.
    static std::optional<DecisionBook> fromJSON(const json& value);
};

}  // namespace brask
