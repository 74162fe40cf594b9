#pragma once
// Which calls that observe mode let through deserve a notice in the app, and how often:
// at most one notice per rule in a given gap, and at most a given number in any window.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/EventRecord.h"

namespace brask {

class ObserveNotifier {
public:
    struct Notice {
        std::string title;
        std::string body;
        bool operator==(const Notice&) const = default;
    };

    // perRule: least seconds between two notices for one rule; window: seconds of the
    // sliding window; maxPerWindow: most notices within any window.
    ObserveNotifier(double perRule, double window, int64_t maxPerWindow)
        : perRule(perRule), window(window), maxPerWindow(maxPerWindow) {}

    double perRule;
    double window;
    int64_t maxPerWindow;

    // The notice for a record that observe mode let through instead of blocking or asking;
    // absent for any other record.
    static std::optional<Notice> notice(const EventRecord& record);

    // True when the record's notice is to be shown now; the notice is then counted.
    bool shouldNotify(const EventRecord& record, Date now);

private:
    std::map<std::string, Date> lastByRule_;
    std::vector<Date> recent_;  // oldest first
};

}  // namespace brask
