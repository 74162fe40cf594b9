/*
 * Reads and writes the settings file and the user's own rules. A custom rule decodes strictly: one
 * bad field or unknown agent fails it, and one bad rule fails the whole list. Settings decode
 * leniently key by key through lenient(), where an unreadable key takes its fallback. load tells a
 * missing file from a damaged one with somethingAt.
 */
#include "model/BraskSettings.h"

#include <cerrno>

#include "model/Paths.h"

namespace brask {
namespace {

// The value under a key read as the given type; absent when missing, null or unreadable.
template <class F> auto lenient(const json& object, const char* key, F read) -> decltype(read(json())) {
    // A key written as null is treated like a missing one and takes the fallback; the reader's
    // optional result type is the result type here.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return read(*it);
}

// One value that is not a known action drops every override, not just that key; fromJSON then uses
// the empty map.
std::optional<std::map<std::string, RuleAction>> overridesValue(const json& value) {
    if (!value.is_object()) return std::nullopt;
    std::map<std::string, RuleAction> overrides;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto action = enumFromJSON<RuleAction>(it.value());
        if (!action) return std::nullopt;
        overrides[it.key()] = *action;
    }
    return overrides;
}

// One rule that does not decode drops the whole list, which fromJSON then replaces with no rules
// at all.
std::optional<std::vector<CustomRule>> customRulesValue(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<CustomRule> rules;
    for (const auto& element : value) {
        auto rule = CustomRule::fromJSON(element);
        if (!rule) return std::nullopt;
        rules.push_back(std::move(*rule));
    }
    return rules;
}

// Whether there is an entry at the path, or the system cannot tell.
bool somethingAt(const std::string& path) {
    // errno is cleared first so that a value left by an earlier call is not read. Only "no such
    // entry" and "a path part is not a folder" count as absent; any other failure counts as
    // something there.
    errno = 0;
    if (platform::lstatPath(path)) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

json CustomRule::toJSON() const {
    json agentList = json::array();
    for (auto a : agents) agentList.push_back(enumToJSON(a));
    return json{{"id", id},
                {"name", name},
                {"kind", enumToJSON(kind)},
                {"pattern", pattern},
                {"action", enumToJSON(action)},
                {"severity", enumToJSON(severity)},
                {"agents", agentList},
                {"enabled", enabled}};
}

std::optional<CustomRule> CustomRule::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    // The agents slot starts empty and is filled from the array read below.
    CustomRule rule{f.string("id"),
                    f.string("name"),
                    f.enumeration<Kind>("kind"),
                    f.string("pattern"),
                    f.enumeration<RuleAction>("action"),
                    f.enumeration<Severity>("severity"),
                    {},
                    f.boolean("enabled")};
    // The agents value must be an array; an unknown agent fails the whole rule rather than being
    // dropped from it.
    const json& agents = f.raw("agents", true);
    if (!agents.is_array()) return std::nullopt;
    for (const auto& element : agents) {
        auto agent = enumFromJSON<Agent>(element);
        if (!agent) return std::nullopt;
        rule.agents.push_back(*agent);
    }
    // Checked after the agents so that a bad required field fails the rule even when the agents
    // are fine.
    if (!f.ok()) return std::nullopt;
    return rule;
}

BraskSettings BraskSettings::load() {
    const std::string path = Paths::settingsFile();
    if (auto settings = JSONFile::read<BraskSettings>(path)) return *settings;
    // Only a missing file means that the user never chose: a damaged one must not switch
    // protection down to observing, so every field takes its fallback, enforce among them.
    if (somethingAt(path)) return *fromJSON(json::object());
    // No file: the struct defaults, which start in observe mode.
    return BraskSettings{};
}

void BraskSettings::save() const { JSONFile::write(*this, Paths::settingsFile()); }

bool BraskSettings::isPaused() const { return isPaused(platform::now()); }

// A pause that ends exactly at now counts as over.
bool BraskSettings::isPaused(Date now) const { return pausedUntil && *pausedUntil > now; }

int64_t BraskSettings::wouldHaveBeenStopped(const std::vector<EventRecord>& records) const {
    int64_t count = 0;
    for (const auto& r : records) {
        // Records from before observeSince are skipped; one stamped exactly at observeSince is
        // counted.
        if (observeSince && r.ts < *observeSince) continue;
        if (r.outcome != Outcome::observed) continue;
        // An absent wouldBe equals neither outcome, so such a record is not counted.
        if (r.wouldBe == Outcome::blocked || r.wouldBe == Outcome::asked) ++count;
    }
    return count;
}

json BraskSettings::toJSON() const {
    json overrides = json::object();
    for (const auto& [id, action] : ruleOverrides) overrides[id] = enumToJSON(action);
    json rules = json::array();
    for (const auto& rule : customRules) rules.push_back(rule.toJSON());
    json j{{"preset", enumToJSON(preset)},
           {"mode", enumToJSON(mode)},
           {"askTimeout", askTimeout},
           {"timeoutAction", enumToJSON(timeoutAction)},
           {"noAppFallback", enumToJSON(noAppFallback)},
           {"preferNativeAsk", preferNativeAsk},
           {"ruleOverrides", overrides},
           {"customRules", rules},
           {"retentionDays", retentionDays},
           {"notifyOnBlock", notifyOnBlock},
           {"notifyInObserve", notifyInObserve},
           {"autoRepairHooks", autoRepairHooks}};
    // Dates are written only when set; fromJSON reads a missing one back as absent.
    if (observeSince) j["observeSince"] = JSONFile::formatDate(*observeSince);
    if (pausedUntil) j["pausedUntil"] = JSONFile::formatDate(*pausedUntil);
    return j;
}

std::optional<BraskSettings> BraskSettings::fromJSON(const json& value) {
    if (!value.is_object()) return std::nullopt;
    BraskSettings s;
    // Fallbacks: balanced preset, enforce mode, ask time-out 60, block for both fallbacks, native
    // ask off, retention 30 days, and notifications and hook repair on.
    s.preset = lenient(value, "preset", enumFromJSON<Preset>).value_or(Preset::balanced);
    s.mode = lenient(value, "mode", enumFromJSON<ProtectionMode>).value_or(ProtectionMode::enforce);
    s.observeSince = lenient(value, "observeSince", JSONFile::dateValue);
    s.askTimeout = lenient(value, "askTimeout", JSONFile::int64Value).value_or(60);
    s.timeoutAction = lenient(value, "timeoutAction", enumFromJSON<Fallback>).value_or(Fallback::block);
    s.noAppFallback = lenient(value, "noAppFallback", enumFromJSON<Fallback>).value_or(Fallback::block);
    s.preferNativeAsk = lenient(value, "preferNativeAsk", JSONFile::boolValue).value_or(false);
    s.pausedUntil = lenient(value, "pausedUntil", JSONFile::dateValue);
    s.ruleOverrides = lenient(value, "ruleOverrides", overridesValue).value_or(std::map<std::string, RuleAction>{});
    s.customRules = lenient(value, "customRules", customRulesValue).value_or(std::vector<CustomRule>{});
    s.retentionDays = lenient(value, "retentionDays", JSONFile::int64Value).value_or(30);
    s.notifyOnBlock = lenient(value, "notifyOnBlock", JSONFile::boolValue).value_or(true);
    s.notifyInObserve = lenient(value, "notifyInObserve", JSONFile::boolValue).value_or(true);
    s.autoRepairHooks = lenient(value, "autoRepairHooks", JSONFile::boolValue).value_or(true);
    return s;
}

}  // namespace brask
