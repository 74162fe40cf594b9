#pragma once
// The user's settings and own rules, read leniently from "settings.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Enums.h"
#include "model/EventRecord.h"
#include "model/JSONFile.h"

namespace brask {

struct CustomRule {
    using Kind = CustomRuleKind;

    std::string id;
    std::string name;
    Kind kind;
    std::string pattern;
    RuleAction action;
    Severity severity;
    std::vector<Agent> agents;  // empty: every agent
    bool enabled;

    bool operator==(const CustomRule&) const = default;

    json toJSON() const;
    static std::optional<CustomRule> fromJSON(const json& value);
};

struct BraskSettings {
    Preset preset = Preset::balanced;
    ProtectionMode mode = ProtectionMode::observe;
    std::optional<Date> observeSince;
    int64_t askTimeout = 60;
    Fallback timeoutAction = Fallback::block;
    Fallback noAppFallback = Fallback::block;
    bool preferNativeAsk = false;
    std::optional<Date> pausedUntil;
    std::map<std::string, RuleAction> ruleOverrides;
    std::vector<CustomRule> customRules;
    int64_t retentionDays = 30;
    bool notifyOnBlock = true;
    bool notifyInObserve = true;
    bool autoRepairHooks = true;

    bool operator==(const BraskSettings&) const = default;

    // The settings file's settings; without a file the defaults, and for a file that cannot
    // be read as a JSON object every field's fallback (so enforce mode). Never fails.
    static BraskSettings load();
    // Throws std::system_error when the file cannot be written; the old file stays whole.
    void save() const;
    bool isPaused() const;
    bool isPaused(Date now) const;
    // How many records observe mode let through that would have been blocked or asked.
    int64_t wouldHaveBeenStopped(const std::vector<EventRecord>& records) const;

    json toJSON() const;
    // Each field that cannot be read takes its fallback; only a non-object fails.
    static std::optional<BraskSettings> fromJSON(const json& value);
};

}  // namespace brask
