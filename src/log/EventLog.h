#pragma once
// The event log: one JSON line per hook call, one file per local calendar day in the
// support folder's "events" folder. The hook only appends; reading, listing, exporting
// and pruning serve the desktop app.

#include <cstdint>
#include <string>
#include <vector>

#include "model/EventRecord.h"

namespace brask::EventLog {

// Turns a moment into its day text, "yyyy-MM-dd" with ASCII digits, in the process's
// current local time zone (TZ is read again on every use).
struct DayFormatter {
    std::string string(Date date) const;
};

// The shared formatter, made once on first use.
const DayFormatter& dayFormatter();

// Full path of the day file of the local day of `date`; the file need not exist.
std::string file(Date date);

// Appends the record as one line to the day file of its `ts`. Never fails: a record that
// cannot be written is lost. A day file that is a symbolic link is never written through.
// A day file whose last line was cut short (a full disk, a size limit) is ended first, in
// the same single write, so that the record is not glued onto the broken one.
void append(const EventRecord& record);

struct ReadResult {
    std::vector<EventRecord> records;
    uint64_t offset = 0;
};

// The records of the complete lines from `offset` on, and the offset just after the last
// complete line. Lines that are not records are skipped; an incomplete last line is left
// for a later read.
ReadResult read(const std::string& path, uint64_t offset);

// Full paths of the day files, newest day first.
std::vector<std::string> dayFiles();

// Deletes the day files older than the day `retentionDays` days before `now`. Nothing for
// a retention of 0 or less, nor for one reaching back past the earliest date there is.
void prune(int64_t retentionDays, Date now);

std::string exportJSONL(const std::vector<EventRecord>& records);
std::string exportCSV(const std::vector<EventRecord>& records);

}  // namespace brask::EventLog
