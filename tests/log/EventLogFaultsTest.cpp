// The event log after faults: a line cut short by a full disk or a size limit must not
// swallow the next record, and a retention of any size must not delete the wrong days.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "log/EventLogTestSupport.h"
#include "model/Paths.h"

namespace brask::test {
namespace {

// A record line cut off mid-value with no line feed, as a full disk or size limit would leave it.
constexpr std::string_view kTorn = "{\"agent\":\"codex\",\"cwd\":\"/Users/me/co";

// A last piece without a line feed is still returned and a trailing feed adds no empty entry;
// "a\n\nb" gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(EventLogTornLine, TheNextRecordStartsOnALineOfItsOwn) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    Date ts = utc(2026, 3, 14);
    std::string path = EventLog::file(ts);
    makeDirs(home.events());

    struct Case {
        const char* name;
        std::string before;
        std::string separator;  // what the append puts before its line
    };
    const std::string whole = JSONFile::encodeLine(minimalRecord(ts, "earlier").toJSON()) + "\n";
    // A file whose last byte is not a line feed gets one before the new line; an empty file or one
    // ending in a feed gets none. The page cases put the file's end at 4,096 bytes: torn padding
    // of 'x', or a whole line whose feed is byte 4,096.
    const std::vector<Case> cases{
        {"torn", std::string(kTorn), "\n"},
        {"whole line", whole, ""},
        {"whole then torn", whole + std::string(kTorn), "\n"},
        {"torn on a page boundary", whole + std::string(4096 - whole.size(), 'x'), "\n"},
        {"whole line on a page boundary", std::string(4095 - whole.size(), ' ') + whole + "\n", ""},
        {"empty file", "", ""},
        {"only a line feed", "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // writeFile replaces the contents each round, so every case starts from its own bytes in
        // the same day file.
        writeFile(path, c.before);
        EventRecord record = minimalRecord(ts, "after the fault");
        EventLog::append(record);
        // Comparing raw bytes checks the separator exactly, not only that the record parses.
        EXPECT_EQ(readFile(path), c.before + c.separator + JSONFile::encodeLine(record.toJSON()) + "\n");
        auto read = EventLog::read(path, 0);
        ASSERT_FALSE(read.records.empty());
        // The appended record must be the last one read, so the text before it did not swallow it.
        EXPECT_EQ(read.records.back(), record);
        EXPECT_EQ(read.offset, readFile(path).size());
    }
}

TEST(EventLogTornLine, ManyAppendersAfterATornLineLoseNothing) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    Date ts = utc(2026, 3, 14);
    std::string path = EventLog::file(ts);
    makeDirs(home.events());
    // The day file starts with a torn line that all writers find at its end.
    writeFile(path, std::string(kTorn));

    constexpr int kWriters = 8, kPerWriter = 200;
    // Same start gate as in the concurrency tests: the children block until the parent closes its
    // write end after forking them all.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);  // all start together once the gate closes
            for (int i = 0; i < kPerWriter; ++i) {
                EventRecord r = minimalRecord(ts, "writer " + std::to_string(w) + " record " + std::to_string(i));
                r.sessionId = std::to_string(w);
                r.latencyMs = i;
                EventLog::append(r);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto lines = linesOf(readFile(path));
    ASSERT_FALSE(lines.empty());
    // The torn text stays untouched as the first line; appenders only end it.
    EXPECT_EQ(lines.front(), kTorn);
    size_t empty = 0;
    std::set<std::pair<std::string, int64_t>> seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        // An empty line appears when one appender ends the torn line and another also prepends a
        // feed after it.
        if (lines[i].empty()) {
            ++empty;
            continue;
        }
        auto value = JSONFile::decode(lines[i]);
        auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
        ASSERT_TRUE(record) << "line " << i << " is not a whole record: " << lines[i].substr(0, 80);
        // Each (writer, index) pair is kept once, so the count below proves no record was lost or
        // merged.
        seen.insert({*record->sessionId, *record->latencyMs});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kPerWriter));
    // Only the writers that met the torn line at the same moment may each have ended it.
    EXPECT_LT(empty, static_cast<size_t>(kWriters));
    // read must skip the torn first line and any empty ones, returning exactly the 1,600 records.
    EXPECT_EQ(EventLog::read(path, 0).records.size(), static_cast<size_t>(kWriters * kPerWriter));
}

// Five day files from today back to year 1, listed newest first as dayFiles returns them, each
// holding "x\n".
class EventLogHugeRetention : public ::testing::Test {
protected:
    PrivateSupport home;
    ScopedEnv tz{"TZ", "UTC0"};
    Date now = utc(2026, 3, 31);
    const std::vector<std::string> days{"2026-03-31.jsonl", "2026-03-30.jsonl", "2025-01-01.jsonl",
                                        "1970-01-01.jsonl", "0001-01-01.jsonl"};

    void SetUp() override {
        makeDirs(home.events());
        for (const auto& name : days) writeFile(home.events() + "/" + name, "x\n");
    }
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (const auto& path : EventLog::dayFiles()) names.push_back(Paths::lastComponent(path));
        return names;
    }
};

TEST_F(EventLogHugeRetention, KeepsEveryDayWhateverItsSize) {
    const int64_t largest = std::numeric_limits<int64_t>::max();
    // 2^32 + 1 once became a retention of one day.
    for (int64_t retention : {int64_t{4294967297}, int64_t{1} << 40, largest / 86400, largest / 86400 + 1,
                              largest - 1, largest}) {
        // largest / 86400 is the biggest day count whose seconds still fit in int64, and largest /
        // 86400 + 1 the first that does not; every value here must still keep all five files.
        EventLog::prune(retention, now);
        EXPECT_EQ(remaining(), days) << retention;
    }
}

TEST_F(EventLogHugeRetention, ARetentionOfCenturiesStillCutsTheYearsBefore) {
    // 800 years back from 2026 is in the 13th century: only the year-1 file is older.
    EventLog::prune(int64_t{800} * 366, now);
    // 800 × 366 = 292,800 days; only the last entry, the year-1 file, is expected to go.
    EXPECT_EQ(remaining(), (std::vector<std::string>(days.begin(), days.end() - 1)));
}

}  // namespace
}  // namespace brask::test
