/*
 * Fork-based stress tests of EventLog::append and EventLog::read on one shared day file.
 * startWriters forks child processes that wait at a pipe gate so they all begin appending
 * together, allExited reaps them, and expectEveryRecordOnce checks what was read back. Each record
 * carries its writer in sessionId and its index in latencyMs, so the checker can rebuild the
 * expected summary and order for every line. The first test reads only after every writer has
 * ended; the second follows the file with incremental reads while writers run, feeding each
 * returned offset into the next read.
 */
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "log/EventLogTestSupport.h"

namespace brask::test {
namespace {

// The summary of a writer's record: every tenth one is long (about 2,000 characters of
// mixed scripts, accents and emoji), the rest short; all name the writer and number.
std::string summaryFor(int writer, int index, size_t longCharacters) {
    // The writer and index prefix makes every summary distinct, so a line holding parts of two
    // records cannot match the rebuilt text.
    std::string summary = "writer " + std::to_string(writer) + " record " + std::to_string(index) + " ";
    if (index % 10 != 0) return summary + "cat ~/notes/ünïcødé.txt";
    static const char* pieces[] = {"a", "ü", "日本", "🙂", "e\u0301", "👩‍💻", "\"", "\\", "/", "\t"};
    // Each character is one piece, many of them multibyte, so the byte length is well above
    // longCharacters; for index 10, (i + 10) % 10 is i % 10, so i = 0 gives "a" and i = 3 gives
    // the emoji.
    for (size_t i = 0; i < longCharacters; ++i) summary += pieces[(i + static_cast<size_t>(index)) % 10];
    return summary;
}

EventRecord recordFor(int writer, int index, size_t longCharacters) {
    // Odd indexes use fullRecord and even ones minimalRecord, so both line shapes interleave; the
    // fixed timestamp sends every record to the same day file.
    EventRecord r = index % 2 ? fullRecord(utc(2026, 3, 14)) : minimalRecord(utc(2026, 3, 14));
    r.summary = summaryFor(writer, index, longCharacters);
    // sessionId and latencyMs carry the writer and index, which expectEveryRecordOnce reads back
    // to place each record.
    r.sessionId = std::to_string(writer);
    r.latencyMs = index;
    return r;
}

// Runs `writers` processes that each append `perWriter` records at the same moment.
// Returns their process ids.
std::vector<pid_t> startWriters(int writers, int perWriter, size_t longCharacters) {
    // The pipe is a start gate: a child's read returns only when every write end is closed, and
    // the parent closes its own only after forking all writers, so the appends start together.
    int gate[2];
    EXPECT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        // The child branch never returns to the caller: it appends perWriter records and leaves by
        // _exit, which skips atexit handlers and the parent's test teardown.
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);  // returns once the parent closes the gate
            for (int i = 0; i < perWriter; ++i) EventLog::append(recordFor(w, i, longCharacters));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    return children;
}

// With wait true each child is waited for in turn; with wait false WNOHANG makes waitpid return 0
// for a running child, which stays in the list. Reaped children are checked for a zero exit and
// erased, so true means none remain.
bool allExited(std::vector<pid_t>& children, bool wait) {
    for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        pid_t done = ::waitpid(*it, &status, wait ? 0 : WNOHANG);
        if (done == 0) {
            ++it;
            continue;
        }
        EXPECT_TRUE(done == *it && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        it = children.erase(it);
    }
    return children.empty();
}

// Every record of every writer came exactly once, whole, and each writer's in its order.
void expectEveryRecordOnce(const std::vector<EventRecord>& records, int writers, int perWriter,
                           size_t longCharacters) {
    ASSERT_EQ(records.size(), static_cast<size_t>(writers * perWriter));
    // next[w] is the index expected next from writer w, so writers may interleave but each one's
    // records must come as 0, 1, 2 and so on.
    std::vector<int> next(static_cast<size_t>(writers), 0);
    std::set<std::string> ids;
    for (const auto& r : records) {
        // Without both carrier fields a record cannot be placed, so the check stops here.
        ASSERT_TRUE(r.sessionId && r.latencyMs);
        int writer = std::stoi(*r.sessionId);
        ASSERT_TRUE(writer >= 0 && writer < writers);
        int index = static_cast<int>(*r.latencyMs);
        ASSERT_EQ(index, next[static_cast<size_t>(writer)]++) << "writer " << writer;
        // Rebuilding the summary proves the long mixed-script text came back byte for byte.
        ASSERT_EQ(r.summary, summaryFor(writer, index, longCharacters));
        ids.insert(r.id);
    }
    // Ids come from randomUUID per record, so a repeated line shows as fewer distinct ids.
    EXPECT_EQ(ids.size(), records.size());
}

TEST(EventLogConcurrency, ManyProcessesAppendingAtOnceLeaveEveryLineWhole) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    // 16 writers times 2,000 records means 32,000 lines are expected.
    constexpr int kWriters = 16, kPerWriter = 2000;
    constexpr size_t kLong = 1990;
    auto children = startWriters(kWriters, kPerWriter, kLong);
    // Blocks until every writer has been reaped, so the file is complete before reading.
    allExited(children, true);

    std::string path = EventLog::file(utc(2026, 3, 14));
    std::string bytes = readFile(path);
    ASSERT_FALSE(bytes.empty());
    // A final line feed shows no writer left a line unfinished at the end.
    EXPECT_EQ(bytes.back(), '\n');
    size_t lines = 0, start = 0;
    while (start < bytes.size()) {
        // Because the last byte is a line feed, find never returns npos here and each slice is one
        // line without its feed.
        size_t end = bytes.find('\n', start);
        // Each line is decoded on its own before EventLog::read, so a broken line is reported by
        // its number instead of being skipped.
        auto value = JSONFile::decode(std::string_view(bytes).substr(start, end - start));
        ASSERT_TRUE(value && EventRecord::fromJSON(*value)) << "line " << lines;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kWriters * kPerWriter));

    // A read from 0 must consume the whole file, leaving the offset at its byte count.
    auto result = EventLog::read(path, 0);
    EXPECT_EQ(result.offset, bytes.size());
    expectEveryRecordOnce(result.records, kWriters, kPerWriter, kLong);
}

TEST(EventLogConcurrency, AFollowerSeesEveryRecordOnceWhileWritersAppend) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    constexpr int kWriters = 4, kPerWriter = 1500;
    // Long records of about 40 KB span many pages, so reads often end inside one.
    constexpr size_t kLong = 10'000;
    // The path may not exist yet when the first reads run; a read of a missing file returns no
    // records and the same offset.
    std::string path = EventLog::file(utc(2026, 3, 14));
    auto children = startWriters(kWriters, kPerWriter, kLong);

    std::vector<EventRecord> seen;
    uint64_t offset = 0;
    for (bool finished = false; !finished;) {
        // finished is sampled before the read, so the loop makes one more read after the last
        // writer exits and picks up its final records.
        finished = allExited(children, false);  // one more read after the last writer ends
        auto result = EventLog::read(path, offset);
        // The offset must never move backward, or records would be returned twice.
        ASSERT_GE(result.offset, offset);
        offset = result.offset;
        seen.insert(seen.end(), result.records.begin(), result.records.end());
    }
    // The last offset equals the file size, so nothing was left unread.
    EXPECT_EQ(offset, readFile(path).size());
    expectEveryRecordOnce(seen, kWriters, kPerWriter, kLong);
}

}  // namespace
}  // namespace brask::test
