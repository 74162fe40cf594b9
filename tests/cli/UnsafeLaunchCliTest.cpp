// The real hook started below chains of real processes: flags that turn an agent's safety
// prompts off, found on the command lines of up to five ancestors, end up in the record.
#include <gtest/gtest.h>

#include <unistd.h>

#include "model/EventRecord.h"
#include "model/JSONFile.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;
using Levels = std::vector<std::vector<std::string>>;
using Reasons = std::vector<std::string>;

const std::string kSkip = "started with --dangerously-skip-permissions";
const std::string kYolo = "started with --yolo";
const std::string kRoot = "agent runs as root";

std::string claudeCall(const std::string& event = "PreToolUse") {
    return json{{"hook_event_name", event}, {"tool_name", "Bash"}, {"tool_input", {{"command", "ls"}}},
                {"cwd", "/tmp"}, {"prompt", "hi"}}
        .dump();
}

// The record's reasons (empty when the field is absent), read from the last log line.
std::optional<Reasons> loggedUnsafe(const HookHome& home) {
    auto lines = home.logLines();
    if (lines.empty()) return std::nullopt;
    auto value = JSONFile::decode(lines.back());
    auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
    if (!record) return std::nullopt;
    return record->unsafe.value_or(Reasons{});
}

// What the hook adds for itself on top of its ancestors' reasons.
Reasons withRoot(Reasons reasons) {
    if (geteuid() == 0) reasons.insert(reasons.begin(), kRoot);
    return reasons;
}

const uid_t kNobody = 65534;
const std::vector<std::string> kAsNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

Reasons unsafeBelow(const Levels& levels, const std::string& message = claudeCall(),
                    const std::vector<std::string>& launcher = {}) {
    HookHome home;
    if (launcher == kAsNobody) {
        EXPECT_EQ(::chown(home.home().c_str(), kNobody, kNobody), 0);
    }
    auto result = test::runHookBelowShells(home, levels, message, launcher);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto unsafe = loggedUnsafe(home);
    EXPECT_TRUE(unsafe) << "no record";
    return unsafe.value_or(Reasons{"no record"});
}

TEST(UnsafeLaunchCli, FlagOnTheAgentThatStartedTheHook) {
    EXPECT_EQ(unsafeBelow({{"--dangerously-skip-permissions"}}), withRoot({kSkip}));
}

TEST(UnsafeLaunchCli, OrdinaryAncestorsAddNoReason) {
    EXPECT_EQ(unsafeBelow({{"claude"}, {"--permission-mode", "default"}, {}, {"-c", "yolo"}, {}}), withRoot({}));
}

TEST(UnsafeLaunchCli, FiveAncestorsAreExaminedAndNoMore) {
    EXPECT_EQ(unsafeBelow({{}, {}, {}, {}, {"--yolo"}}), withRoot({kYolo}));
    EXPECT_EQ(unsafeBelow({{}, {}, {}, {}, {}, {"--yolo"}}), withRoot({}));
}

TEST(UnsafeLaunchCli, ReasonsOfSeveralAncestorsOnceEachAndSorted) {
    EXPECT_EQ(unsafeBelow({{"--yolo"}, {"--dangerously-skip-permissions"}, {"--yolo", "--yolo"}}),
              withRoot({kSkip, kYolo}));
}

TEST(UnsafeLaunchCli, OnlyCallsBeforeAnActionPermissionRequestsAndSessionEvents) {
    const Levels flagged{{"--dangerously-skip-permissions"}};
    for (const char* event : {"PermissionRequest", "SessionStart"})
        EXPECT_EQ(unsafeBelow(flagged, claudeCall(event)), withRoot({kSkip})) << event;
    for (const char* event : {"UserPromptSubmit", "PostToolUse"})
        EXPECT_EQ(unsafeBelow(flagged, claudeCall(event)), Reasons{}) << event;
}

TEST(UnsafeLaunchCli, AsAnOrdinaryUserOnlyTheFlagsCount) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can start the hook as another user";
    // A checkout in a private folder (mktemp -d makes it 0700) keeps other users out.
    std::vector<std::string> probe(kAsNobody.begin() + 1, kAsNobody.end());
    probe.insert(probe.end(), {"/usr/bin/test", "-x", test::hookPath()});
    if (test::runProcess(kAsNobody.front(), probe, "").exitCode != 0)
        GTEST_SKIP() << "another user cannot reach " << test::hookPath();
    EXPECT_EQ(unsafeBelow({{"--dangerously-skip-permissions"}}, claudeCall(), kAsNobody), Reasons{kSkip});
    EXPECT_EQ(unsafeBelow({{}}, claudeCall(), kAsNobody), Reasons{});
}

// In a process namespace of its own the hook's parent is process 1, here a shell started
// with a flag: process 1 is never looked at.
TEST(UnsafeLaunchCli, ProcessOneIsNeverExamined) {
    const std::vector<std::string> newNamespace{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"};
    if (test::runProcess(newNamespace[0], {"--pid", "--fork", "--mount-proc", "/bin/true"}, "").exitCode != 0)
        GTEST_SKIP() << "no rights to make a process namespace here";
    EXPECT_EQ(unsafeBelow({{"--dangerously-skip-permissions"}}, claudeCall(), newNamespace), withRoot({}));
}

}  // namespace
}  // namespace brask
