#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/EventLogTestSupport.h"

namespace brask::test {
namespace {

std::vector<std::string> keysOfLine(const std::string& line) {
    std::vector<std::string> keys;
    auto value = JSONFile::decode(line);
    for (auto it = value->begin(); it != value->end(); ++it) keys.push_back(it.key());
    return keys;
}

std::string idOfLine(const std::string& line) { return (*JSONFile::decode(line))["id"].get<std::string>(); }

TEST(EventLogAppend, WritesOneLinePerRecordIntoTheDayFileOfItsTimestamp) {
    PrivateSupport home;
    ScopedEnv tz("TZ", "UTC");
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
    std::string fullLine = text.substr(firstEnd + 1, text.size() - firstEnd - 2);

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
    std::string victim = home.dir / "profile";
    writeFile(victim, "export PATH=/usr/bin\n");
    ASSERT_EQ(::symlink(victim.c_str(), EventLog::file(ts).c_str()), 0);

    EventLog::append(minimalRecord(ts));
    EXPECT_EQ(readFile(victim), "export PATH=/usr/bin\n");
}

TEST(EventLogAppend, CreatesTheSupportFolderAndNeverFailsWhenItCannot) {
    PrivateSupport home;
    Date ts = utc(2026, 3, 14);
    EventLog::append(minimalRecord(ts));
    EXPECT_EQ(EventLog::read(EventLog::file(ts), 0).records.size(), 1u);

    // A file where the support folder should be: the line is lost, quietly.
    writeFile(home.dir / "plainfile", "x");
    ScopedEnv blocked("KESTRO_SUPPORT_OVERRIDE", home.dir / "plainfile");
    EventLog::append(minimalRecord(ts));
    EXPECT_EQ(readFile(home.dir / "plainfile"), "x");
}

}  // namespace
}  // namespace brask::test
