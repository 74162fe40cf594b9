#pragma once
// A private support folder and record makers shared by the event log tests.

#include <string>

#include "log/EventLog.h"
#include "support/TestSupport.h"

namespace brask::test {

// Points the support folder at a fresh temporary folder for the life of the object.
struct PrivateSupport {
    TempDir dir;
    ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", dir.path() + "/support"};
    std::string events() const { return dir.path() + "/support/events"; }
};

// A moment given as UTC calendar fields.
inline Date utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    platform::CalendarTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return *platform::fromUTCCalendar(c);
}

// A record with only the always-present fields set.
inline EventRecord minimalRecord(Date ts, std::string summary = "ls -la") {
    EventRecord r;
    r.id = platform::randomUUID();
    r.ts = ts;
    r.agent = Agent::codex;
    r.hookEvent = "PreToolUse";
    r.kind = ActionKind::shell;
    r.tool = "Bash";
    r.summary = std::move(summary);
    r.cwd = "/Users/me/code/app/src";
    r.project = "/Users/me/code/app";
    r.outcome = Outcome::allowed;
    r.via = Via::noMatch;
    return r;
}

// A record with every field set.
inline EventRecord fullRecord(Date ts) {
    EventRecord r = minimalRecord(ts, "rm -rf ~/");
    r.sessionId = "s-1";
    r.outcome = Outcome::observed;
    r.via = Via::observeMode;
    r.ruleId = "fs.rm-rf-home";
    r.ruleName = "Delete home folder";
    r.reason = "deletes the home folder";
    r.severity = Severity::critical;
    r.wouldBe = Outcome::blocked;
    r.unsafe = std::vector<std::string>{"agent runs as root"};
    r.latencyMs = 7;
    return r;
}

}  // namespace brask::test
