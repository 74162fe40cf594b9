// Whole hook calls through the real program with a private home: the answer on the three
// channels and the record the event log received.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hook/Redactor.h"
#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

std::string claudeBash(const std::string& command, const std::string& event = "PreToolUse") {
    json message{{"session_id", "s1"},
                 {"hook_event_name", event},
                 {"tool_name", "Bash"},
                 {"tool_input", {{"command", command}}},
                 {"cwd", "/tmp"}};
    return message.dump();
}

EventRecord onlyRecord(const HookHome& home) {
    auto lines = home.logLines();
    EXPECT_EQ(lines.size(), 1u);
    if (lines.size() != 1) return {};
    auto value = JSONFile::decode(lines[0]);
    auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
    EXPECT_TRUE(record) << lines[0];
    return record.value_or(EventRecord{});
}

std::optional<std::vector<std::string>> rootReasons() {
    if (geteuid() != 0) return std::nullopt;
    return std::vector<std::string>{"agent runs as root"};
}

TEST(DecisionCli, WithoutSettingsEveryCallIsLoggedAndAllowed) {
    HookHome home;
    auto result = home.run({"--agent", "claude"}, claudeBash("ls -la"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.agent, Agent::claude);
    EXPECT_EQ(r.hookEvent, "PreToolUse");
    EXPECT_EQ(r.kind, ActionKind::shell);
    EXPECT_EQ(r.tool, "Bash");
    EXPECT_EQ(r.summary, "ls -la");
    EXPECT_EQ(r.cwd, "/tmp");
    EXPECT_EQ(r.sessionId, "s1");
    EXPECT_EQ(r.outcome, Outcome::allowed);
    EXPECT_EQ(r.via, Via::noMatch);
    EXPECT_EQ(r.unsafe, rootReasons());
    EXPECT_TRUE(r.latencyMs);
}

TEST(DecisionCli, MessagesThatAreNotObjectsLeaveNoRecord) {
    HookHome home;
    for (std::string input : {"", "null", "[1]", "42", "{\"a\":"}) {
        auto result = home.run({"--agent", "gemini"}, input);
        EXPECT_EQ(result.out, "{}\n") << input;
        EXPECT_EQ(result.exitCode, 0);
    }
    EXPECT_TRUE(home.logLines().empty());
}

TEST(DecisionCli, LoggedSummaryIsMaskedAndCut) {
    HookHome home;
    std::string command = "mysql -u root -phunter2 shop " + std::string(2500, 'x');
    home.run({"--agent", "codex"}, claudeBash(command));
    EventRecord r = onlyRecord(home);
    std::string kept = "mysql -u root -p" + std::string(Redactor::mask) + " shop ";
    EXPECT_EQ(r.summary, kept + std::string(2000 - 29, 'x') + "\u2026");
    EXPECT_EQ(r.summary.find("hunter2"), std::string::npos);
}

TEST(DecisionCli, PromptsAreNotScannedForUnsafeLaunches) {
    HookHome home;
    json prompt{{"session_id", "s1"}, {"hook_event_name", "UserPromptSubmit"}, {"prompt", "hello"}, {"cwd", "/tmp"},
                {"permission_mode", "bypassPermissions"}};
    home.run({"--agent", "claude"}, prompt.dump());
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.summary, "Prompt (5 characters)");
    ASSERT_TRUE(r.unsafe);
    EXPECT_EQ(r.unsafe->size(), 1u);
}

TEST(DecisionCli, ExplainPrintsMatchesRecordAndExitLineWithoutLogging) {
    HookHome home;
    auto result = home.run({"--agent", "gemini", "--explain"}, claudeBash("ls /var/log"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.substr(0, 3), "[]\n");
    const std::string exitLine = "exit=0 stdout={} stderr=\n";
    ASSERT_GE(result.out.size(), exitLine.size());
    EXPECT_EQ(result.out.substr(result.out.size() - exitLine.size()), exitLine);
    std::string recordText = result.out.substr(3, result.out.size() - 3 - exitLine.size());
    EXPECT_NE(recordText.find("\"summary\": \"ls \\/var\\/log\""), std::string::npos) << recordText;
    auto record = JSONFile::decode(recordText);
    ASSERT_TRUE(record);
    EXPECT_TRUE(EventRecord::fromJSON(*record));
    EXPECT_TRUE(home.logLines().empty());

    result = home.run({"--agent", "claude", "--explain"}, "");
    EXPECT_EQ(result.out, "[]\nexit=0 stdout= stderr=\n");
}

TEST(DecisionCli, DamagedSupportFilesNeverStopTheHook) {
    std::string deep(200000, '[');
    std::vector<std::pair<const char*, std::string>> files = {
        {"truncated", "{\"mode\":\"enforce\",\"askTimeout\":"},
        {"notUTF8", "{\"mode\":\"enf\xff\xfeorce\"}"},
        {"deep", deep},
        {"deepInside", "{\"mode\":\"enforce\",\"customRules\":" + deep + "}"},
        {"wrongTypes", R"({"mode":7,"askTimeout":"x","customRules":{"a":1},"ruleOverrides":[1],"pausedUntil":true})"},
        {"huge", "{\"mode\":\"enforce\",\"pad\":\"" + std::string(30 << 20, 'p') + "\"}"},
        {"binary", std::string("\0\1\2\3", 4)},
    };
    for (const auto& [name, bytes] : files) {
        HookHome home;
        test::makeDirs(home.support());
        test::writeFile(home.support() + "/settings.json", bytes);
        test::writeFile(home.support() + "/decisions.json", bytes);
        auto result = home.run({"--agent", "claude"}, claudeBash("ls"));
        EXPECT_EQ(result.exitCode, 0) << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(home.logLines().size(), 1u) << name;
    }
}

TEST(DecisionCli, LargeMessageIsAnsweredWithoutCopiesOfItsContent) {
    HookHome home;
    const size_t size = 40 << 20;
    json message{{"session_id", "s1"},
                 {"hook_event_name", "PreToolUse"},
                 {"tool_name", "Write"},
                 {"tool_input", {{"file_path", "/tmp/big.txt"}, {"content", std::string(size, 'c')}}},
                 {"cwd", "/tmp"}};
    auto result = home.run({"--agent", "claude"}, message.dump());
    EXPECT_EQ(result.exitCode, 0);
    EventRecord r = onlyRecord(home);
    EXPECT_EQ(r.summary, "/tmp/big.txt");
#if !defined(__SANITIZE_ADDRESS__)
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(static_cast<size_t>(usage.ru_maxrss) * 1024, 5 * size);
#endif
}

}  // namespace
}  // namespace brask
