/*
 * Keeps the event log as one JSON Lines file per local day. append adds an encoded record to its
 * day's file. read parses complete lines from a byte offset and reports where the next read should
 * begin. dayFiles and prune work on the file names. Those names are zero-padded dates, so plain
 * string order matches date order, which both the newest-first sort and the cutoff comparison
 * depend on. A record that fails to encode or decode is skipped rather than raised, and exports
 * leave such records out too.
 */
#include "log/EventLog.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "model/Paths.h"
#include "platform/Platform.h"

namespace brask::EventLog {
namespace {

constexpr std::string_view kExtension = ".jsonl";
constexpr int64_t kSecondsPerDay = 86400;

// The sign is handled apart from the digits. For example, -5 at width 4 gives "-0005", and 7 at
// width 2 gives "07".
std::string padded(int value, size_t width) {
    std::string text = std::to_string(value < 0 ? -value : value);
    while (text.size() < width) text.insert(0, "0");
    return value < 0 ? "-" + text : text;
}

std::optional<std::string> encodedLine(const EventRecord& record) {
    try {
        std::string line = JSONFile::encodeLine(record.toJSON());
        line += '\n';
        return line;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<EventRecord> decodedRecord(std::string_view line) {
    try {
        auto value = JSONFile::decode(line);
        if (!value) return std::nullopt;
        return EventRecord::fromJSON(*value);
    } catch (...) {
        return std::nullopt;
    }
}

// Strips the directory and the ".jsonl" suffix, so "YYYY-MM-DD.jsonl" becomes "YYYY-MM-DD", which
// prune compares as text.
std::string stem(const std::string& path) {
    std::string name = Paths::lastComponent(path);
    if (name.ends_with(kExtension)) name.resize(name.size() - kExtension.size());
    return name;
}

// `now` moved back by whole days; absent when that lies before the earliest moment a date
// can carry (so that a huge retention neither overflows nor deletes anything).
std::optional<Date> daysBefore(Date now, int64_t days) {
    using std::chrono::seconds;
    // Now is floored and the earliest moment ceiled, so the cutoff, which can only fall to
    // `earliest`, still fits in a Date.
    int64_t nowSeconds = std::chrono::floor<seconds>(now.time_since_epoch()).count();
    int64_t earliest = std::chrono::ceil<seconds>(Date::min().time_since_epoch()).count();
    // Both bounds are far inside the 64-bit range, so the difference cannot overflow.
    if (days > (nowSeconds - earliest) / kSecondsPerDay) return std::nullopt;
    // For example, two days moves now back by 172800 seconds.
    int64_t cutoff = nowSeconds - days * kSecondsPerDay;
    return Date(std::chrono::duration_cast<Date::duration>(seconds(cutoff)));
}

// Every field is quoted and inner quotes are doubled, so a"b becomes "a""b". Commas and newlines
// inside a field then stay part of it.
std::string csvField(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string DayFormatter::string(Date date) const {
    auto c = platform::localCalendar(date);
    return padded(c.year, 4) + "-" + padded(c.month, 2) + "-" + padded(c.day, 2);
}

// A function-local static is built once, and its initialisation is thread-safe under the language
// rules.
const DayFormatter& dayFormatter() {
    static const DayFormatter formatter;
    return formatter;
}

std::string file(Date date) {
    return Paths::join(Paths::eventsDir(), dayFormatter().string(date) + std::string(kExtension));
}

void append(const EventRecord& record) {
    try {
        Paths::ensureSupport();
        auto line = encodedLine(record);
        if (!line) return;
        // One write on an append descriptor puts the whole line at the end of the file even
        // while other hooks append to it; a short or failed write is not retried.
        platform::appendLine(file(record.ts), *line, 0600);
    } catch (...) {
        // The hook call goes on without its log line.
    }
}

ReadResult read(const std::string& path, uint64_t offset) {
    ReadResult result;
    result.offset = offset;
    auto bytes = platform::readFileFrom(path, offset);
    if (!bytes) return result;
    // Only bytes up to the last newline are used; a trailing partial line, perhaps still being
    // appended, is left for the next read.
    auto lastFeed = bytes->rfind('\n');
    // With no complete line, the offset stays where it was. The same holds when the file cannot be
    // read.
    if (lastFeed == std::string::npos) return result;
    std::string_view kept(bytes->data(), lastFeed + 1);
    size_t start = 0;
    while (start < kept.size()) {
        size_t end = kept.find('\n', start);
        // Empty lines are skipped, and undecodable ones are dropped. Either way the offset still
        // moves past them.
        if (end > start) {
            if (auto record = decodedRecord(kept.substr(start, end - start)))
                result.records.push_back(std::move(*record));
        }
        // Because `kept` ends with a newline, `find` never returns npos here.
        start = end + 1;
    }
    // For example, offset 100 with bytes "A\nB" keeps two bytes and returns offset 102.
    result.offset = offset + kept.size();
    return result;
}

std::vector<std::string> dayFiles() {
    std::string folder = Paths::eventsDir();
    std::vector<std::string> names;
    for (auto& name : platform::listDirectory(folder))
        if (name.ends_with(kExtension)) names.push_back(std::move(name));
    // Because the date names have a fixed width, descending name order puts the newest day first.
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) paths.push_back(Paths::join(folder, name));
    return paths;
}

void prune(int64_t retentionDays, Date now) {
    // A retention of zero or less keeps every file.
    if (retentionDays <= 0) return;
    auto cutoffDate = daysBefore(now, retentionDays);
    if (!cutoffDate) return;
    std::string cutoff = dayFormatter().string(*cutoffDate);
    for (const auto& path : dayFiles()) {
        std::string day = stem(path);
        // The cutoff day itself is kept; only days strictly earlier are removed.
        if (day == cutoff) continue;
        if (day < cutoff) platform::removeFile(path);
    }
}

std::string exportJSONL(const std::vector<EventRecord>& records) {
    std::string out;
    for (const auto& record : records)
        if (auto line = encodedLine(record)) out += *line;
    return out;
}

std::string exportCSV(const std::vector<EventRecord>& records) {
    // The column order must match the fields array below.
    std::string out = "time,agent,event,kind,tool,outcome,via,rule,severity,reason,project,cwd,summary\n";
    for (const auto& r : records) {
        // Absent optional values, including severity, are written as empty quoted fields.
        const std::string fields[] = {
            JSONFile::formatDate(r.ts),
            std::string(rawValue(r.agent)),
            r.hookEvent,
            std::string(rawValue(r.kind)),
            r.tool,
            std::string(rawValue(r.outcome)),
            std::string(rawValue(r.via)),
            r.ruleId.value_or(""),
            r.severity ? std::string(rawValue(*r.severity)) : std::string(),
            r.reason.value_or(""),
            r.project,
            r.cwd,
            r.summary,
        };
        bool first = true;
        for (const auto& field : fields) {
            if (!first) out += ',';
            out += csvField(field);
            first = false;
        }
        out += '\n';
    }
    return out;
}

}  // namespace brask::EventLog
