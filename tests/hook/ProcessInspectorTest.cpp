// Unsafe launch flags in argument vectors, the agent an argument vector belongs to, and the
// scan of the user's real processes.
#include "hook/ProcessInspector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/Process.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using Args = std::vector<std::string>;
using Reasons = std::vector<std::string>;

// Reason strings exactly as unsafeReasons returns them; the rows below are compared against these.
const std::string kSkip = "started with --dangerously-skip-permissions";
const std::string kBypass = "started with --dangerously-bypass-approvals-and-sandbox";
const std::string kYolo = "started with --yolo";
const std::string kYoloMode = "started in yolo approval mode";
const std::string kPermissionMode = "started with --permission-mode bypassPermissions";
const std::string kPolicy = "approval_policy=never";
const std::string kSandbox = "sandbox: danger-full-access";

TEST(ProcessInspector, UnsafeReasons) {
    struct Row {
        Args args;
        Reasons reasons;
    };
    // Value flags accept both "--flag=value" and a separate next argument, except --sandbox, which
    // is recognised only in the separate form. A double-quoted or bare "never" is flagged but a
    // single-quoted one is not. A value stuck to -c, even with a suffix, still counts.
    const std::vector<Row> rows{
        {{"claude", "--dangerously-skip-permissions"}, {kSkip}},
        {{"codex", "--dangerously-bypass-approvals-and-sandbox"}, {kBypass}},
        {{"gemini", "--yolo"}, {kYolo}},
        {{"gemini", "--approval-mode=yolo"}, {kYoloMode}},
        {{"gemini", "--approval-mode", "yolo"}, {kYoloMode}},
        {{"gemini", "--approval-mode"}, {}},
        {{"gemini", "--approval-mode", "default", "yolo"}, {}},
        {{"claude", "--permission-mode", "bypassPermissions"}, {kPermissionMode}},
        {{"claude", "--permission-mode=bypassPermissions"}, {kPermissionMode}},
        {{"claude", "--permission-mode"}, {}},
        {{"claude", "--permission-mode", "plan"}, {}},
        {{"codex", "-c", "approval_policy=never"}, {kPolicy}},
        {{"codex", "--config", "approval_policy=\"never\""}, {kPolicy}},
        {{"codex", "-capproval_policy=never-ish"}, {kPolicy}},
        {{"codex", "-c", "approval_policy='never'"}, {}},
        {{"codex", "-c", "sandbox_mode=danger-full-access"}, {kSandbox}},
        {{"codex", "--sandbox", "danger-full-access"}, {kSandbox}},
        {{"codex", "--sandbox=danger-full-access"}, {}},
        // one argument, two reasons, in the order of the table
        {{"codex", "-c", "sandbox_mode=danger-full-access,approval_policy=never"}, {kPolicy, kSandbox}},
        // the argument after "--approval-mode" and "--permission-mode" is looked at again
        {{"gemini", "--approval-mode", "--yolo"}, {kYolo}},
        {{"claude", "--permission-mode", "--dangerously-skip-permissions"}, {kSkip}},
        {{"x", "--approval-mode", "--approval-mode", "yolo"}, {kYoloMode}},
        // in argument order, repeats kept
        {{"x", "--yolo", "--dangerously-skip-permissions", "--yolo"}, {kYolo, kSkip, kYolo}},
        // exact and case-sensitive
        {{"claude", "--DANGEROUSLY-SKIP-PERMISSIONS", "--yolo=true", " --yolo", "--approval-mode", "YOLO"}, {}},
        {{"--dangerously-skip-permissions"}, {kSkip}},
        {{}, {}},
    };
    // Printing the argument vector on failure shows which row broke, because the rows carry no
    // names.
    for (const auto& row : rows) {
        EXPECT_EQ(ProcessInspector::unsafeReasons(row.args), row.reasons) << ::testing::PrintToString(row.args);
    }
}

TEST(ProcessInspector, AgentOfAnArgumentVector) {
    struct Row {
        Args args;
        std::optional<Agent> agent;
    };
    // A name match on one of the first three arguments decides first and ignores case, but it is
    // not a prefix test, since "claudette" and "gemini-2" are rejected. Only when no name matches
    // is the text of the first three arguments searched, which is why codex.js in fourth place is
    // missed.
    const std::vector<Row> rows{
        // by the name of one of the first three arguments
        {{"claude"}, Agent::claude},
        {{"/Users/a/.local/bin/claude", "--resume"}, Agent::claude},
        {{"Claude"}, Agent::claude},
        {{"claude-code-acp"}, Agent::claude},
        {{"claudette"}, std::nullopt},
        {{"codex"}, Agent::codex},
        {{"/opt/homebrew/bin/codex-aarch64-apple-darwin", "exec"}, Agent::codex},
        {{"codexx"}, std::nullopt},
        {{"gemini"}, Agent::gemini},
        {{"gemini-2"}, std::nullopt},
        {{"/Applications/Cursor.app/Contents/MacOS/Cursor"}, Agent::cursor},
        {{"cursor-agent"}, Agent::cursor},
        {{"Windsurf Helper (Plugin)"}, Agent::windsurf},
        {{"node", "sh", "/usr/local/bin/gemini"}, Agent::gemini},
        {{"node", "a", "b", "claude"}, std::nullopt},
        // names first, over all three, before the whole command line
        {{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "claude"}, Agent::claude},
        // by the first three arguments joined
        {{"node", "/usr/local/lib/node_modules/@openai/codex/bin/codex.js"}, Agent::codex},
        {{"node", "/usr/local/lib/node_modules/@anthropic-ai/Claude-Code/cli.js"}, Agent::claude},
        {{"python3", "/opt/bin/claude.py"}, Agent::claude},
        {{"node", "/usr/local/bin/codex.js"}, Agent::codex},
        {{"node", "/opt/Gemini-CLI/index.js"}, Agent::gemini},
        {{"bun", "run", "/x/bin/gemini.ts"}, Agent::gemini},
        {{"node", "--max-old-space-size=4096", "--no-warnings", "/x/@openai/codex/bin/codex.js"}, std::nullopt},
        {{"bash", "-c", "claude-code"}, Agent::claude},
        // Cline is never recognised, nor is an empty vector
        {{"cline"}, std::nullopt},
        {{"/Applications/Cline.app/Contents/MacOS/Cline", "--cline"}, std::nullopt},
        {{}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ProcessInspector::agent(row.args), row.agent) << ::testing::PrintToString(row.args);
    }
}

TEST(ProcessInspector, ArgumentsDecodedAsUTF8) {
    // The shell blocks on "read -r line", which keeps the child alive while its arguments are
    // read; the trailing arguments are unused by the shell but still appear in the process's
    // argument vector.
    test::ChildProcess child("/bin/sh", {"sh", "-c", "read -r line", "caf\xc3\xa9", "\xff\xfe-x", "\xc3", ""});
    EXPECT_EQ(ProcessInspector::arguments(child.pid()),
              (Args{"sh", "-c", "read -r line", "café", "\uFFFD\uFFFD-x", "\uFFFD", ""}));
    const pid_t pid = child.pid();
    child.end(true);
    // Once the child has ended there is no argument vector to read, so the result is nullopt
    // instead of an empty vector.
    EXPECT_EQ(ProcessInspector::arguments(pid), std::nullopt);
}

TEST(ProcessInspector, ParentPID) {
    test::ChildProcess child("/bin/sh", {"sh", "-c", "read -r line"});
    // The child was started by this test process, so its parent must be this process's pid.
    EXPECT_EQ(ProcessInspector::parentPID(child.pid()), getpid());
    // init's parent is process 0, which is not a process to look at
    EXPECT_EQ(ProcessInspector::parentPID(1), std::nullopt);
    const pid_t pid = child.pid();
    child.end(true);
    // An ended child has no parent to report.
    EXPECT_EQ(ProcessInspector::parentPID(pid), std::nullopt);
}

TEST(ProcessInspector, NoAncestorsExaminedAtDepthZero) {
    Reasons root;
    if (geteuid() == 0) root.push_back("agent runs as root");
    // At depth zero or below no ancestor is looked at, so only the root check can add a reason.
    EXPECT_EQ(ProcessInspector::ancestorUnsafeReasons(0), root);
    EXPECT_EQ(ProcessInspector::ancestorUnsafeReasons(-1), root);
}

// Returns a pointer into the list itself, so two results can be compared by address to learn their
// order in it.
const ProcessInspector::AgentProcess* findProcess(const std::vector<ProcessInspector::AgentProcess>& list, pid_t pid) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
    return it == list.end() ? nullptr : &*it;
}

// Run once as the test itself, this starts unsafely launched stand-ins and then runs this
// same test again in a new process of this program, whose own command line carries a flag.
// That second run must see the stand-ins but not itself.
TEST(ProcessInspector, ScanFindsUnsafeLaunchesButNeverItself) {
    const char* peer = std::getenv("KESTRO_TEST_UNSAFE_PEER");
    if (peer != nullptr) {
        auto found = ProcessInspector::unsafeAgentProcesses();
        EXPECT_EQ(findProcess(found, getpid()), nullptr);
        EXPECT_NE(findProcess(found, std::atoi(peer)), nullptr);
        return;
    }

    const Args claudeArgs{"/usr/local/bin/claude", "-c", "read -r line", "--dangerously-skip-permissions"};
    const Args codexArgs{"codex", "-c", "read -r line", "approval_policy=never,sandbox_mode=danger-full-access"};
    test::ChildProcess claude("/bin/sh", claudeArgs);
    test::ChildProcess codex("/bin/sh", codexArgs);
    // Named claude but with a safe permission mode, so the scan must leave it out.
    test::ChildProcess plain("/bin/sh", {"claude", "-c", "read -r line", "--permission-mode", "default"});

    auto found = ProcessInspector::unsafeAgentProcesses();
    const auto* c = findProcess(found, claude.pid());
    const auto* x = findProcess(found, codex.pid());
    ASSERT_TRUE(c && x);
    // The third field is the first argument unchanged, full path included, and the reasons follow
    // the order of the reason table.
    EXPECT_EQ(*c, (ProcessInspector::AgentProcess{claude.pid(), Agent::claude, "/usr/local/bin/claude", claudeArgs,
                                                  {kSkip}}));
    EXPECT_EQ(*x, (ProcessInspector::AgentProcess{codex.pid(), Agent::codex, "codex", codexArgs, {kPolicy, kSandbox}}));
    EXPECT_EQ(c->id(), claude.pid());
    EXPECT_EQ(findProcess(found, plain.pid()), nullptr);
    // in the order the system lists the processes
    auto listed = platform::processesOfUser(getuid());
    // Index in the system's listing; a pid not listed gets the listing's size.
    auto position = [&](pid_t pid) { return std::find(listed.begin(), listed.end(), pid) - listed.begin(); };
    // Because c and x point into found, comparing them compares positions, so the scan must keep
    // the system's order.
    EXPECT_EQ(position(claude.pid()) < position(codex.pid()), c < x);

    // The copy runs only this test and carries an unsafe flag on its own command line, which the
    // scan must not report for its own pid.
    std::string self = *platform::readLink("/proc/self/exe", 4096);
    auto again = test::runProcess(self,
                                  {"--gtest_filter=ProcessInspector.ScanFindsUnsafeLaunchesButNeverItself",
                                   "--dangerously-skip-permissions"},
                                  "", {{"KESTRO_TEST_UNSAFE_PEER", std::to_string(claude.pid())}});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    // Checking for one passed test proves the filter matched and the peer branch ran, which exit
    // code 0 alone would not show.
    EXPECT_NE(again.out.find("[  PASSED  ] 1 test."), std::string::npos) << again.out;
}

}  // namespace
}  // namespace brask
