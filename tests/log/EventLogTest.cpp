/*
 * Unit tests of EventLog through its public calls: append writes one JSON line per record into a
 * day file named by the record's local date, read parses from a byte offset and returns the
 * records plus the offset to resume at, dayFiles lists the files, prune deletes old days, and
 * exportCSV and exportJSONL render record lists. Most tests use PrivateSupport for a temporary
 * support folder and ScopedEnv to fix TZ, since the day chosen depends on the current zone. A
 * read's returned offset is meant to be passed to the next read of the same file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/EventLogTestSupport.h"
#include "model/Paths.h"

namespace brask::test {
namespace {

// Collects the top-level keys of the decoded line in the order the decoded object iterates them.
std::vector<std::string> keysOfLine(const std::string& line) {
    std::vector<std::string> keys;
    auto value = JSONFile::decode(line);
    for (auto it = value->begin(); it != value->end(); ++it) keys.push_back(it.key());
    return keys;
}

// Ids are random per record, so the expected raw text splices in the line's own id.
std::string idOfLine(const std::string& line) { return (*JSONFile::decode(line))["id"].get<std::string>(); }

TEST(EventLogAppend, WritesOneLinePerRecordIntoTheDayFileOfItsTimestamp) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC");
    // 22:59:59 and 23:00:00 UTC both fall on 14 March in UTC, so both land in one file.
    auto first = minimalRecord(utc(2026, 3, 14, 22, 59, 59));
    auto second = fullRecord(utc(2026, 3, 14, 23, 0, 0));
    EventLog::append(first);
    EventLog::append(second);

    std::string path = EventLog::file(first.ts);
    EXPECT_EQ(path, home.events() + "/2026-03-14.jsonl");
    auto result = EventLog::read(path, 0);
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[0], first);
    EXPECT_EQ(result.records[1], second);
    EXPECT_EQ(result.offset, readFile(path).size());

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The day file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EventLogAppend, LineHoldsTheKeysInSortedOrderAndOnlyThePresentOptionalOnes) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC");
    Date ts = utc(2026, 3, 14);
    EventLog::append(minimalRecord(ts));
    EventLog::append(fullRecord(ts));
    std::string text = readFile(EventLog::file(ts));
    auto firstEnd = text.find('\n');
    std::string minimalLine = text.substr(0, firstEnd);
    // The second line lies between the two line feeds: text.size() - firstEnd - 2 drops both.
    std::string fullLine = text.substr(firstEnd + 1, text.size() - firstEnd - 2);

    // The minimal record gives eleven keys; absent optional fields are left out rather than
    // written as null.
    EXPECT_EQ(keysOfLine(minimalLine),
              (std::vector<std::string>{"agent", "cwd", "hookEvent", "id", "kind", "outcome", "project", "summary",
                                        "tool", "ts", "via"}));
    EXPECT_EQ(keysOfLine(fullLine),
              (std::vector<std::string>{"agent", "cwd", "hookEvent", "id", "kind", "latencyMs", "outcome", "project",
                                        "reason", "ruleId", "ruleName", "sessionId", "severity", "summary", "tool",
                                        "ts", "unsafe", "via", "wouldBe"}));
    // The raw text, not only the parsed keys: compact, "/" unescaped, whole seconds in UTC.
    EXPECT_EQ(fullLine,
              "{\"agent\":\"codex\",\"cwd\":\"/Users/me/code/app/src\",\"hookEvent\":\"PreToolUse\",\"id\":\"" +
                  idOfLine(fullLine) +
                  "\",\"kind\":\"shell\",\"latencyMs\":7,\"outcome\":\"observed\",\"project\":\"/Users/me/code/app\","
                  "\"reason\":\"deletes the home folder\",\"ruleId\":\"fs.rm-rf-home\",\"ruleName\":\"Delete home "
                  "folder\",\"sessionId\":\"s-1\",\"severity\":\"critical\",\"summary\":\"rm -rf ~/\",\"tool\":\"Bash\","
                  "\"ts\":\"2026-03-14T12:00:00Z\",\"unsafe\":[\"agent runs as root\"],\"via\":\"observeMode\","
                  "\"wouldBe\":\"blocked\"}");
    EXPECT_EQ(text.back(), '\n');
}

TEST(EventLogAppend, DoesNotWriteThroughALinkAtTheDayFile) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC");
    Date ts = utc(2026, 3, 14);
    makeDirs(home.events());
    // The target lies outside the events folder; the day file path is made a link to it.
    std::string victim = home.dir / "profile";
    writeFile(victim, "export PATH=/usr/bin\n");
    ASSERT_EQ(::symlink(victim.c_str(), EventLog::file(ts).c_str()), 0);

    EventLog::append(minimalRecord(ts));
    // The target's text is unchanged, so append did not follow the link.
    EXPECT_EQ(readFile(victim), "export PATH=/usr/bin\n");
}

TEST(EventLogAppend, DoesNotWaitForAReaderOfAFIFOAtTheDayFile) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    Date ts = utc(2026, 3, 14);
    makeDirs(home.events());
    ASSERT_EQ(::mkfifo(EventLog::file(ts).c_str(), 0600), 0);
    EventLog::append(minimalRecord(ts));  // would block forever without a reader
    // Reaching this line means append returned.
    SUCCEED();
}

TEST(EventLogAppend, CreatesTheSupportFolderAndNeverFailsWhenItCannot) {
    PrivateSupport home;
    Date ts = utc(2026, 3, 14);
    // The events folder does not exist yet; append creates it.
    EventLog::append(minimalRecord(ts));
    EXPECT_EQ(EventLog::read(EventLog::file(ts), 0).records.size(), 1u);

    // A file where the support folder should be: the line is lost, quietly.
    writeFile(home.dir / "plainfile", "x");
    // The override points the support folder at a regular file, so no folder can be made under it.
    ScopedEnv blocked("KESTRO_SUPPORT_OVERRIDE", home.dir / "plainfile");
    EventLog::append(minimalRecord(ts));
    // The append fails quietly and the plain file is left as it was.
    EXPECT_EQ(readFile(home.dir / "plainfile"), "x");
}

TEST(EventLogAppend, DayIsTheLocalDayOfTheTimestampInTheCurrentZone) {
    PrivateSupport home;
    Date lastSecond = utc(2026, 3, 14, 9, 59, 59);
    Date firstSecond = utc(2026, 3, 14, 10, 0, 0);
    {
        ScopedEnv tz("TZ", "KIT-14");  // fourteen hours ahead of UTC
        EventLog::append(minimalRecord(lastSecond));
        EventLog::append(minimalRecord(firstSecond));
    }
    {
        ScopedEnv tz("TZ", "UTC0");
        // In KIT-14, 09:59:59 UTC is 23:59:59 on 14 March and 10:00:00 UTC is 00:00:00 on 15
        // March; in UTC 10:00:00 is 14 March, giving two records on the 14th and one on the 15th.
        EventLog::append(minimalRecord(firstSecond));
    }
    auto countIn = [&](const std::string& day) {
        return EventLog::read(home.events() + "/" + day + ".jsonl", 0).records.size();
    };
    EXPECT_EQ(countIn("2026-03-14"), 2u);
    EXPECT_EQ(countIn("2026-03-15"), 1u);
}

// Builds the exact bytes append writes for a record, line feed included.
std::string line(const EventRecord& record) { return JSONFile::encodeLine(record.toJSON()) + "\n"; }

TEST(EventLogRead, KeepsAnIncompleteLastLineForTheNextRead) {
    TempDir dir;
    std::string path = dir / "day.jsonl";
    auto first = minimalRecord(utc(2026, 3, 14));
    auto second = fullRecord(utc(2026, 3, 14));
    std::string secondLine = line(second);
    // The second line is written without its line feed, as if an append were still under way.
    writeFile(path, line(first) + secondLine.substr(0, secondLine.size() - 1));

    auto result = EventLog::read(path, 0);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0], first);
    // The offset stops at the start of the unfinished line so the next read begins there.
    EXPECT_EQ(result.offset, line(first).size());

    // Once the line is finished, reading from the saved offset returns only the second record.
    writeFile(path, line(first) + secondLine);
    auto next = EventLog::read(path, result.offset);
    ASSERT_EQ(next.records.size(), 1u);
    EXPECT_EQ(next.records[0], second);
    EXPECT_EQ(next.offset, line(first).size() + secondLine.size());
}

TEST(EventLogRead, EdgeCasesOfTheFileAndTheOffset) {
    auto good = minimalRecord(utc(2026, 3, 14));
    std::string goodLine = line(good);
    // Worked cases: "not json at all\n" is 16 bytes, so that offset is two good lines plus 16; an
    // offset past the end comes back unchanged; offset 5 skips the rest of the first line and
    // returns only the second record; a CR before the feed still gives a record, one byte longer.
    struct Case {
        const char* name;
        std::string contents;
        uint64_t offset;
        size_t records;
        uint64_t newOffset;
    } cases[] = {
        {"empty file", "", 0, 0, 0},
        {"only empty lines", "\n\n\n", 0, 0, 3},
        {"empty lines around a record", "\n\n" + goodLine + "\n", 0, 1, goodLine.size() + 3},
        {"non-JSON line between good ones", goodLine + "not json at all\n" + goodLine, 0, 2,
         2 * goodLine.size() + 16},
        {"offset at the end", goodLine, goodLine.size(), 0, goodLine.size()},
        {"offset past the end", goodLine, 10'000, 0, 10'000},
        {"offset near the top of its range", goodLine, UINT64_MAX - 1, 0, UINT64_MAX - 1},
        {"offset inside a line", goodLine + goodLine, 5, 1, 2 * goodLine.size()},
        {"no line feed at all", "{\"id\":", 0, 0, 0},
        {"carriage return line ends", goodLine.substr(0, goodLine.size() - 1) + "\r\n", 0, 1, goodLine.size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "day.jsonl", c.contents);
        auto result = EventLog::read(dir / "day.jsonl", c.offset);
        EXPECT_EQ(result.records.size(), c.records);
        EXPECT_EQ(result.offset, c.newOffset);
    }
}

TEST(EventLogRead, MissingOrUnreadablePathsGiveNothingAndTheSameOffset) {
    TempDir dir;
    makeDirs(dir / "folder.jsonl");
    // A missing file, a folder and an empty path all return no records and the given offset, 42.
    for (const std::string& path : {dir / "missing.jsonl", dir / "folder.jsonl", std::string()}) {
        auto result = EventLog::read(path, 42);
        EXPECT_TRUE(result.records.empty());
        EXPECT_EQ(result.offset, 42u);
    }
}

TEST(EventLogRead, SkipsLinesThatAreNotRecordsAndReturnsTheRest) {
    TempDir dir;
    std::string path = dir / "day.jsonl";
    auto first = minimalRecord(utc(2026, 3, 14), "first");
    auto last = fullRecord(utc(2026, 3, 14));

    std::string invalidUTF8 = line(minimalRecord(utc(2026, 3, 14), "bad \xff\xfe bytes"));
    // The encoder repairs invalid bytes, so plant them in the written line directly.
    invalidUTF8.replace(invalidUTF8.find("\xef\xbf\xbd\xef\xbf\xbd"), 6, "\xff\xfe");
    ASSERT_NE(invalidUTF8.find('\xff'), std::string::npos);
    std::string wrongEnumeration = line(first);
    // 9 is the length of "allowed" with its quotes; the capitalised value is not a known outcome.
    wrongEnumeration.replace(wrongEnumeration.find("\"allowed\""), 9, "\"Allowed\"");
    std::string textLatency = line(last);
    // 13 is the length of "latencyMs":7 with its quotes; the number becomes text.
    textLatency.replace(textLatency.find("\"latencyMs\":7"), 13, "\"latencyMs\":\"7\"");
    std::string missingKey = line(first);
    // 14 removes the whole tool pair with its comma, dropping a required key.
    missingKey.replace(missingKey.find("\"tool\":\"Bash\","), 14, "");
    std::string cutShort = line(last).substr(0, 80) + "\n";
    // A 50 MiB string that never closes, so the line ends inside the JSON value.
    std::string hugeLine = "{\"summary\":\"" + std::string(50u << 20, 'a') + "\n";
    // 100,000 nested array openers on one line.
    std::string deepLine = std::string(100'000, '[') + "\n";
    std::string array = "[1,2,3]\n";
    // An explicit length keeps the NUL byte in the string.
    std::string binary("\x00\x01\x02\x80\n", 5);

    std::string contents = line(first) + invalidUTF8 + wrongEnumeration + textLatency + missingKey + cutShort +
                           hugeLine + deepLine + array + binary + line(last);
    writeFile(path, contents);

    auto result = EventLog::read(path, 0);
    // Only the first and last lines are records; the offset still covers every line, since each
    // ended with a line feed.
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[0], first);
    EXPECT_EQ(result.records[1], last);
    EXPECT_EQ(result.offset, contents.size());
}

TEST(EventLogRead, AVeryLongValidLineIsReturned) {
    TempDir dir;
    // The same 50 MiB size as the unclosed line above but valid, so length alone does not make a
    // line rejected.
    auto big = minimalRecord(utc(2026, 3, 14), std::string(50u << 20, 'x'));
    writeFile(dir / "day.jsonl", line(big));
    auto result = EventLog::read(dir / "day.jsonl", 0);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].summary.size(), 50u << 20);
}

TEST(EventLogDayFiles, ListsOnlyJSONLinesFilesNewestFirst) {
    PrivateSupport home;
    EXPECT_TRUE(EventLog::dayFiles().empty());  // no events folder yet
    makeDirs(home.events());
    // notes.txt and old.JSONL are left out: only the lower-case .jsonl ending is listed.
    for (const char* name : {"2026-03-01.jsonl", "2026-03-02.jsonl", "2026-02-28.jsonl", "notes.txt", "old.JSONL"})
        writeFile(home.events() + "/" + name, "");
    // Newest first: the names sort in descending order.
    EXPECT_EQ(EventLog::dayFiles(),
              (std::vector<std::string>{home.events() + "/2026-03-02.jsonl", home.events() + "/2026-03-01.jsonl",
                                        home.events() + "/2026-02-28.jsonl"}));
}

class EventLogPrune : public ::testing::Test {
protected:
    PrivateSupport home;
    // Central European time, summer time from the last Sunday of March (29 March 2026).
    ScopedEnv tz{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
    // Noon local time on 31 March 2026.
    Date now = utc(2026, 3, 31, 10, 0, 0);

    // Besides five dated files, two .jsonl files whose names are not dates and one .txt file show
    // how prune treats other names.
    void SetUp() override {
        makeDirs(home.events());
        for (const char* name : {"2026-01-15.jsonl", "2026-02-28.jsonl", "2026-03-01.jsonl", "2026-03-02.jsonl",
                                 "2026-03-31.jsonl", "2025-backup.jsonl", "notes.jsonl", "keep.txt"})
            writeFile(home.events() + "/" + name, "x\n");
    }
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (const auto& path : EventLog::dayFiles()) names.push_back(Paths::lastComponent(path));
        return names;
    }
};

TEST_F(EventLogPrune, DeletesTheDaysBeforeTheCutoffDay) {
    // In summer time 10:00 UTC is 12:00 local on 31 March; 30 days back is 1 March, so 1 March and
    // later stay while 28 February, 15 January and 2025-backup.jsonl go, and notes.jsonl stays.
    EventLog::prune(30, now);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"notes.jsonl", "2026-03-31.jsonl", "2026-03-02.jsonl",
                                                     "2026-03-01.jsonl"}));
    EXPECT_EQ(readFile(home.events() + "/keep.txt"), "x\n");
}

TEST_F(EventLogPrune, NothingGoesForARetentionOfZeroOrLess) {
    auto before = remaining();
    EventLog::prune(0, now);
    EventLog::prune(-5, now);
    EXPECT_EQ(remaining(), before);
}

TEST_F(EventLogPrune, AHugeRetentionKeepsEveryDay) {
    auto before = remaining();
    // Two billion days reaches back past year 1, so no file is old enough to go.
    EventLog::prune(2'000'000'000, now);
    EXPECT_EQ(remaining(), before);
}

TEST(EventLogExport, EmptyListsGiveTheHeaderOnlyAndNothing) {
    // CSV always has its header line; JSON lines of no records is empty.
    EXPECT_EQ(EventLog::exportCSV({}), "time,agent,event,kind,tool,outcome,via,rule,severity,reason,project,cwd,summary\n");
    EXPECT_EQ(EventLog::exportJSONL({}), "");
}

TEST(EventLogExport, CSVQuotesEveryFieldAndKeepsLineBreaksInside) {
    auto plain = minimalRecord(utc(2026, 3, 14, 22, 59, 59), "echo \"hi\"\nls, then \r done");
    auto full = fullRecord(utc(2026, 3, 15, 0, 0, 0));
    full.agent = Agent::cline;
    full.kind = ActionKind::mcp;
    full.hookEvent = "PreToolUse";
    // Every field is quoted, inner quotes are doubled, and line feeds and carriage returns stay
    // inside the quotes; absent rule, severity and reason give empty quoted fields, and times are
    // written in UTC with a Z.
    EXPECT_EQ(EventLog::exportCSV({plain, full}),
              "time,agent,event,kind,tool,outcome,via,rule,severity,reason,project,cwd,summary\n"
              "\"2026-03-14T22:59:59Z\",\"codex\",\"PreToolUse\",\"shell\",\"Bash\",\"allowed\",\"noMatch\",\"\",\"\",\"\","
              "\"/Users/me/code/app\",\"/Users/me/code/app/src\",\"echo \"\"hi\"\"\nls, then \r done\"\n"
              "\"2026-03-15T00:00:00Z\",\"cline\",\"PreToolUse\",\"mcp\",\"Bash\",\"observed\",\"observeMode\","
              "\"fs.rm-rf-home\",\"critical\",\"deletes the home folder\",\"/Users/me/code/app\","
              "\"/Users/me/code/app/src\",\"rm -rf ~/\"\n");
}

TEST(EventLogExport, JSONLinesMatchTheDayFileLines) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC0");
    std::vector<EventRecord> records{minimalRecord(utc(2026, 3, 14)), fullRecord(utc(2026, 3, 14))};
    for (const auto& r : records) EventLog::append(r);
    std::string exported = EventLog::exportJSONL(records);
    // The export is byte for byte what append wrote to the day file.
    EXPECT_EQ(exported, readFile(EventLog::file(records[0].ts)));
    TempDir dir;
    writeFile(dir / "export.jsonl", exported);
    // Reading the exported file gives back the same records, so the two functions round-trip.
    EXPECT_EQ(EventLog::read(dir / "export.jsonl", 0).records, records);
}

}  // namespace
}  // namespace brask::test
