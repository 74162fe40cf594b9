/*
 * Tests for HookRunner::run, which takes an agent, raw hook input, a rules argument and a pair of
 * flags, and returns an output, an optional record and the rule matches. The first flag turns on
 * the scan for unsafe launches and the second turns on writing the event log, as the log and
 * unsafe-launch tests show. Each test gets a fresh temporary home, and environment overrides point
 * the support folder and socket inside it. As a result, settings, decisions and event logs written
 * or read by a run stay under home/support, and logLines can count what a run logged.
 */
#include "hook/HookRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include "rules/RuleEngine.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;
using test::TempDir;

// A private support folder for calls made inside the test process.
struct HookRunnerTest : ::testing::Test {
    // Members initialise in declaration order, so the temporary folder exists before the three
    // overrides below read home.path().
    TempDir home;
    ScopedEnv homeOverride{"KESTRO_HOME_OVERRIDE", home.path()};
    ScopedEnv supportOverride{"KESTRO_SUPPORT_OVERRIDE", home.path() + "/support"};
    // The socket path lies inside the temporary home, and no test here creates a file at it.
    ScopedEnv socketOverride{"KESTRO_SOCKET_OVERRIDE", home.path() + "/none.sock"};

    // Counts newline characters across every file in support/events, so one logged run shows up as
    // one more line.
    size_t logLines() {
        size_t lines = 0;
        for (const auto& name : platform::listDirectory(home.path() + "/support/events")) {
            std::string text = test::readFile(home.path() + "/support/events/" + name);
            lines += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        }
        return lines;
    }
};

// Every message built here asks to run "ls" through Bash, which is why record->summary reads "ls"
// and why the custom "ls" rule below matches it.
std::string claudeMessage(const std::string& event, const std::string& mode) {
    json message{{"session_id", "s"},    {"hook_event_name", event},   {"tool_name", "Bash"},
                 {"cwd", "/tmp"},        {"permission_mode", mode},    {"tool_input", {{"command", "ls"}}},
                 {"prompt", "hi"}};
    return message.dump();
}

TEST_F(HookRunnerTest, InputThatIsNotAnObjectIsAllowedWithoutRecord) {
    // The cases are empty text, JSON that is not an object, a truncated object and an object
    // followed by junk; none of them may produce a record, a match or a log line.
    for (std::string input : {"", "null", "[{}]", "3", "\"text\"", "{", "{\"a\":1} x"}) {
        auto result = HookRunner::run(Agent::cursor, input, {}, {});
        EXPECT_EQ(result.output.stdout, "{}") << input;
        EXPECT_FALSE(result.record) << input;
        EXPECT_TRUE(result.matches.empty());
        EXPECT_EQ(HookRunner::run(Agent::claude, input, {}, {}).output, HookOutput{}) << input;
    }
    EXPECT_EQ(logLines(), 0u);
}

TEST_F(HookRunnerTest, WriteLogOffStillBuildsTheRecord) {
    auto result = HookRunner::run(Agent::claude, claudeMessage("PreToolUse", "default"), {}, {true, false});
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->summary, "ls");
    EXPECT_EQ(logLines(), 0u);
    // The flags are swapped here, so there is no scan and the log is on, and this run alone writes
    // the single expected line.
    HookRunner::run(Agent::claude, claudeMessage("PreToolUse", "default"), {}, {false, true});
    EXPECT_EQ(logLines(), 1u);
}

TEST_F(HookRunnerTest, UnsafeLaunchReasonsMergedSortedAndOnlyWhereTheyMatter) {
    const std::string mode = "bypassPermissions";
    const std::string fromParser = "permission mode: " + mode;
    std::vector<std::string> scanned{fromParser};
    // As root the scan adds its own reason, which sorts ahead of the parser's ("agent runs as
    // root" < "permission mode: ..."), so it goes at the front.
    if (geteuid() == 0) scanned.insert(scanned.begin(), "agent runs as root");

    struct Row {
        std::string event;
        bool scan;
        std::vector<std::string> unsafe;
    };
    // The scan reason appears only for PreToolUse and SessionStart with scanning on;
    // UserPromptSubmit, or scanning off, keeps just the parser's reason.
    for (const Row& row : {Row{"PreToolUse", true, scanned}, Row{"SessionStart", true, scanned},
                           Row{"UserPromptSubmit", true, {fromParser}}, Row{"PreToolUse", false, {fromParser}}}) {
        auto result = HookRunner::run(Agent::claude, claudeMessage(row.event, mode), {}, {row.scan, false});
        ASSERT_TRUE(result.record) << row.event;
        EXPECT_EQ(result.record->unsafe, row.unsafe) << row.event << row.scan;
    }
}

TEST_F(HookRunnerTest, MessageSizeCountsBytesNotCharacters) {
    // The same number of letters, once as one byte each and once as two: only the second
    // message is past the size limit, and only when its bytes are counted.
    const size_t letters = static_cast<size_t>(RuleEngine::maxInputBytes) / 2 + 1000;
    for (const auto& [letter, oversize] : {std::pair<std::string, bool>{"e", false}, {"\u00e9", true}}) {
        std::string content;
        for (size_t i = 0; i < letters; ++i) content += letter;
        json message{{"hook_event_name", "PreToolUse"},
                     {"cwd", "/tmp"},
                     {"tool_name", "Write"},
                     {"tool_input", {{"file_path", "/tmp/notes.txt"}, {"content", content}}}};
        // Both flags are off, so only the rule engine's matches are checked and nothing is logged.
        auto result = HookRunner::run(Agent::claude, message.dump(), {}, {false, false});
        bool found = std::any_of(result.matches.begin(), result.matches.end(),
                                 [](const RuleMatch& m) { return m.ruleId == "brask.oversize"; });
        EXPECT_EQ(found, oversize) << letter;
    }
}

TEST_F(HookRunnerTest, DecisionsFileEntryThatDoesNotDecodeIsSkippedAlone) {
    test::makeDirs(home.path() + "/support");
    // Enforce mode with one enabled custom rule blocking "ls"; its match is reported under the id
    // "custom.ls".
    test::writeFile(home.path() + "/support/settings.json",
                    R"({"mode":"enforce","customRules":[{"id":"ls","name":"No ls","kind":"commandPattern",)"
                    R"("pattern":"ls","action":"block","severity":"low","agents":[],"enabled":true}]})");
    const std::string exception = R"({"id":"E","note":"n","createdAt":"2025-01-01T00:00:00Z",)"
                                  R"("expiresAt":"2999-01-01T00:00:00Z"})";
    const std::string fractional = R"({"id":"F","note":"n","createdAt":"2025-01-01T00:00:00.5Z",)"
                                   R"("expiresAt":"2999-01-01T00:00:00Z"})";
    // Exception E decodes and has not expired. It is listed alone, after an entry with only an id,
    // and after F, whose createdAt has fractional seconds. In each list E must still apply, so a
    // bad entry removes only itself.
    for (const std::string& exceptions : {exception, exception + R"(,{"id":"F"})", fractional + "," + exception}) {
        test::writeFile(home.path() + "/support/decisions.json",
                        R"({"remembered":[],"exceptions":[)" + exceptions + "]}");
        auto result = HookRunner::run(Agent::codex, claudeMessage("PreToolUse", "default"), {}, {false, false});
        EXPECT_EQ(result.output.exitCode, 0) << exceptions;
        EXPECT_EQ(result.record->via, Via::exception) << exceptions;
    }

    // With F alone there is no usable exception, so the custom rule blocks and codex gets exit
    // code 2.
    test::writeFile(home.path() + "/support/decisions.json", R"({"remembered":[],"exceptions":[)" + fractional + "]}");
    auto result = HookRunner::run(Agent::codex, claudeMessage("PreToolUse", "default"), {}, {false, false});
    EXPECT_EQ(result.output.exitCode, 2);
    EXPECT_EQ(result.record->outcome, Outcome::blocked);
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_EQ(result.matches[0].ruleId, "custom.ls");
}

}  // namespace
}  // namespace brask
