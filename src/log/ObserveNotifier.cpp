/*
 * Builds the notice text for calls that observe mode let through, and limits how often such
 * notices are shown. notice() is static and depends only on the record. shouldNotify first
 * requires a notice. It then checks the per-rule gap in lastByRule_, drops old times from recent_
 * and checks the window count. Only when both limits pass does it store now in both places, so a
 * refused record changes nothing except that pruning.
 */
#include "log/ObserveNotifier.h"

#include <chrono>
#include <limits>

#include "model/Text.h"

namespace brask {
namespace {

constexpr size_t kSummaryCharacters = 120;

// Rule id first, then rule name, else "?"; every record with neither shares one per-rule gap under
// that key.
std::string ruleKey(const EventRecord& record) {
    if (record.ruleId) return *record.ruleId;
    if (record.ruleName) return *record.ruleName;
    return "?";
}

// Seconds from `earlier` to `later`, exact for any two dates; infinite when the distance
// does not fit the clock's range.
double secondsBetween(Date later, Date earlier) {
    int64_t nanoseconds = 0;
    // Raw nanosecond counts can overflow int64 when subtracted; on overflow the sign of the
    // infinity comes from comparing the two dates.
    if (__builtin_sub_overflow(later.time_since_epoch().count(), earlier.time_since_epoch().count(), &nanoseconds))
        return later > earlier ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    return std::chrono::duration<double>(Date::duration(nanoseconds)).count();
}

}  // namespace

std::optional<ObserveNotifier::Notice> ObserveNotifier::notice(const EventRecord& record) {
    if (record.outcome != Outcome::observed || !record.wouldBe) return std::nullopt;
    std::string title;
    if (*record.wouldBe == Outcome::blocked) title = "Would have blocked";
    else if (*record.wouldBe == Outcome::asked) title = "Would have asked";
    else return std::nullopt;
    title += ": ";
    title += record.ruleName.value_or("risky action");
    std::string body(displayName(record.agent));
    body += " \u00B7 ";
    // The summary is cut to at most 120 characters so the body stays short.
    body += Text::characterPrefix(record.summary, kSummaryCharacters);
    return Notice{std::move(title), std::move(body)};
}

bool ObserveNotifier::shouldNotify(const EventRecord& record, Date now) {
    if (!notice(record)) return false;
    std::string key = ruleKey(record);
    auto last = lastByRule_.find(key);
    // The test is strict: with perRule 60 and the last notice at t, a record at t+30 is refused
    // and one at t+60 passes.
    if (last != lastByRule_.end() && secondsBetween(now, last->second) < perRule) return false;
    // A time counts as out of the window once it is a full window old; a time later than now gives
    // a negative distance and stays.
    std::erase_if(recent_, [&](Date time) { return secondsBetween(now, time) >= window; });
    // A maxPerWindow of 0 or less refuses every notice.
    if (static_cast<int64_t>(recent_.size()) >= maxPerWindow) return false;
    lastByRule_[key] = now;
    recent_.push_back(now);
    return true;
}

}  // namespace brask
