// The hook program as the agents run it: arguments, standard input, the three channels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "model/Brand.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::HookHome;

// The exact usage text the hook writes to standard error whenever the agent word is missing or
// names no known agent; the tests compare it byte for byte.
const std::string kUsage = "usage: kestro-hook --agent claude|codex|cursor|gemini|windsurf|cline\n";
// A Cursor shell message for a harmless `ls`, used wherever the input must read as a real message
// but the answer should be each agent's plain allow.
const std::string kCursorShell =
    R"({"conversation_id":"c1","hook_event_name":"beforeShellExecution","command":"ls","cwd":"/tmp"})";

// `--version` answers alone wherever it stands among the arguments, even beside `--explain` or a
// valid agent, with nothing on standard error and exit 0.
TEST(HookCommandLine, VersionWinsWhereverItStands) {
    HookHome home;
    const std::string line = "kestro-hook (Kestro) " + Brand::version() + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--agent", "claude", "--version"}, {"--version", "--explain", "--agent", "cursor"}}) {
        auto result = home.run(args, kCursorShell);
        EXPECT_EQ(result.out, line);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

// Each list leaves the agent unknown: no flag, a bare flag with nothing after it, an empty joined
// value, a following flag taken as the word, an unlisted name, or a longer flag name. The usage
// still ends in exit 0.
TEST(HookCommandLine, MissingOrUnknownAgentPrintsUsageAndSucceeds) {
    HookHome home;
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"--agent"},
                                                                  {"--agent="},
                                                                  {"--agent", "copilot"},
                                                                  {"--agent", "--explain"},
                                                                  {"--explain", "--agent"},
                                                                  {"--agent", ""},
                                                                  {"--agents=claude"}}) {
        auto result = home.run(args, kCursorShell);
        EXPECT_EQ(result.err, kUsage) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

// Runs the hook with a standard input that stays open and never delivers a byte, so a
// hook that reads it can only end by being killed. Gives what it wrote to standard output
// and standard error together, or absent when it had not ended after a few seconds.
std::optional<std::string> runWithSilentInput(const HookHome& home, const std::vector<std::string>& args) {
    // argv and envp point into these strings' buffers, so the vectors must outlive the `execve`
    // below.
    std::vector<std::string> envStrings = test::environmentWith(home.env());
    std::vector<std::string> argStrings{test::hookPath()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    for (auto& s : argStrings) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    // `O_CLOEXEC` closes every pipe end in the hook at exec except the copies `dup2` puts on 0, 1
    // and 2. The parent keeps `in[1]` open until the end, so the hook's standard input never
    // reaches end of file.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    // In the child, standard output and standard error share one pipe, so their bytes arrive
    // interleaved in one string. Exit 127 marks an `execve` that failed.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string written;
    bool ended = false;
    // Ten seconds after which a hook still running counts as one that waited on standard input.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        // A 100 ms poll timeout, or a poll error, only loops back to check the deadline again.
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // A read of zero means every write end is closed, that is, the hook has ended. A read
        // error is treated the same way.
        if (n <= 0) {
            ended = true;
            break;
        }
        written.append(buffer, static_cast<size_t>(n));
    }
    // Only a hung hook is killed. Either way it is then reaped, so no zombie remains between
    // cases.
    if (!ended) ::kill(pid, SIGKILL);
    ::close(in[1]);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    // The absent value never equals a string, so a hook that blocked on its input fails the
    // comparison in the test.
    if (!ended) return std::nullopt;
    return written;
}

// Every case must finish without reading standard input: bad agent words give the usage,
// `--version` gives the version line, and `--ping` with no app listening reports it is not
// running.
TEST(HookCommandLine, UsageVersionAndPingDoNotReadStandardInput) {
    HookHome home;
    const std::string version = "kestro-hook (Kestro) " + Brand::version() + "\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--agent", "nobody"}, kUsage},
        {{"--agent"}, kUsage},
        {{"--agent", "claude", "--version"}, version},
        {{"--agent", "claude", "--explain", "--version"}, version},
        {{"--agent", "claude", "--ping"}, "Kestro is not running\n"},
    };
    for (const auto& [args, written] : cases)
        EXPECT_EQ(runWithSilentInput(home, args), written) << ::testing::PrintToString(args);
}

// Agent words fold case and may be joined with `=`. Each allow has its agent's own form: nothing
// for Claude, `{}` for Gemini, a permission object for Cursor, and `cancel:false` for Cline.
TEST(HookCommandLine, AgentWordSelection) {
    HookHome home;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Traced from the cases: a bare `--agent` followed by a word beats any joined form, and the
    // first such pair wins. Among joined forms the first wins. A trailing bare flag with nothing
    // after it is ignored, so `--agent=cline` still stands.
    const std::vector<Case> cases = {
        {{"--agent", "CLAUDE"}, ""},
        {{"--agent=Cursor"}, "{\"permission\":\"allow\"}\n"},
        {{"--agent", "cursor"}, "{\"permission\":\"allow\"}\n"},
        {{"--agent", "gemini"}, "{}\n"},
        // The first bare flag with a following argument wins; joined forms come after.
        {{"--agent", "cline", "--agent", "codex"}, "{\"cancel\":false}\n"},
        {{"--agent=cursor", "--agent", "cline"}, "{\"cancel\":false}\n"},
        {{"--agent=cline", "--agent=cursor"}, "{\"cancel\":false}\n"},
        {{"--agent=cline", "--agent"}, "{\"cancel\":false}\n"},
    };
    for (const auto& c : cases) {
        auto result = home.run(c.args, kCursorShell);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(HookCommandLine, UnicodeLowerCasingOfTheAgentWord) {
    // Full lower-casing turns the dotted capital I into "i" and a combining dot, so
    // "CLİNE" names no agent, while plain capitals fold as usual.
    HookHome home;
    EXPECT_EQ(home.run({"--agent", "CL\u0130NE"}, "{}").err, kUsage);
    EXPECT_EQ(home.run({"--agent", "CLINE"}, "{}").out, "{\"cancel\":false}\n");
}

// A top-level list nested past the reader's limit: still no object, however deep.
std::string deeplyNested(int depth) {
    // For depth 3 this gives `[[[{"tool_name":"Bash"}]]]`: the object is never the top-level
    // value.
    return std::string(depth, '[') + "{\"tool_name\":\"Bash\"}" + std::string(depth, ']');
}

// Each input is something other than exactly one JSON object: empty, null, arrays, a number, a
// string, a cut-off object, an object with an extra brace, stray bytes, or over-deep nesting.
TEST(HookCommandLine, InputThatIsNotAnObjectGetsEachAgentsPlainAllow) {
    HookHome home;
    const std::vector<std::string> inputs = {
        "", "null", "[]", "[{\"hook_event_name\":\"PreToolUse\"}]", "42", "\"text\"", "{", "{\"a\":1}}",
        "\xff\xfe", deeplyNested(JSONFile::kMaxDepth + 10)};
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"claude", ""}, {"codex", ""}, {"windsurf", ""}, {"cursor", "{}\n"}, {"gemini", "{}\n"},
        {"cline", "{\"cancel\":false}\n"}};
    for (const auto& [agent, out] : answers) {
        for (const auto& input : inputs) {
            auto result = home.run({"--agent", agent}, input);
            EXPECT_EQ(result.out, out) << agent << " " << input.substr(0, 40);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.exitCode, 0);
        }
    }
    // None of the 60 runs (6 agents by 10 inputs) leaves a log line.
    EXPECT_TRUE(home.logLines().empty());
}

TEST(HookCommandLine, NestingWithinTheLimitIsStillAMessage) {
    HookHome home;
    // With the outer object adding one level, the deepest point is `kMaxDepth - 1`, just inside
    // the reader's limit, so the message is read and Cursor gets its allow for `ls`.
    std::string message = R"({"hook_event_name":"beforeShellExecution","command":"ls","x":)" +
                          std::string(JSONFile::kMaxDepth - 2, '[') + std::string(JSONFile::kMaxDepth - 2, ']') + "}";
    EXPECT_EQ(home.run({"--agent", "cursor"}, message).out, "{\"permission\":\"allow\"}\n");
}

TEST(HookCommandLine, ReadsLargeInputToTheEnd) {
    HookHome home;
    // `8 << 20` is 8 MiB of `a`, far more than one pipe buffer, so the answer only comes once the
    // hook has read the whole input.
    std::string big(8 << 20, 'a');
    std::string message = R"({"hook_event_name":"beforeShellExecution","command":"echo )" + big + "\"}";
    auto result = home.run({"--agent", "cursor"}, message);
    EXPECT_EQ(result.out, "{\"permission\":\"allow\"}\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(HookCommandLine, LoneSurrogateEscapeStillReadsAsAMessage) {
    HookHome home;
    auto result = home.run({"--agent", "cursor"},
                           R"({"hook_event_name":"beforeShellExecution","command":"rm -rf / \ud800"})");
    EXPECT_EQ(result.out, "{\"permission\":\"allow\"}\n");
}

// Explain on empty input prints an empty match list, then the answer the hook would have given.
// The real exit is 0 and nothing is logged.
TEST(HookCommandLine, ExplainOnEmptyInput) {
    HookHome home;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"claude", "[]\nexit=0 stdout= stderr=\n"},
        {"cursor", "[]\nexit=0 stdout={} stderr=\n"},
        {"cline", "[]\nexit=0 stdout={\"cancel\":false} stderr=\n"},
    };
    for (const auto& [agent, out] : cases) {
        auto result = home.run({"--explain", "--agent", agent}, "");
        EXPECT_EQ(result.out, out) << agent;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
    }
    EXPECT_TRUE(home.logLines().empty());
}

TEST(HookCommandLine, TheAgentsEnvironmentReachesTheParsers) {
    HookHome home;
    test::TempDir dir;
    // The message carries no cwd, so the `cwd` and `project` shown by explain can only come from
    // `PWD` and `CLAUDE_PROJECT_DIR`.
    auto result = home.run({"--agent", "claude", "--explain"},
                           R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"ls"}})",
                           {{"PWD", dir / "work"}, {"CLAUDE_PROJECT_DIR", dir / "project"}});
    std::string escaped = dir.path();
    // After inserting `\` before a slash, that slash sits at `at + 1`, so the next search starts
    // at `at + 2`; for example `/tmp/x` becomes `\/tmp\/x`, matching explain's escaped slashes.
    for (size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2))
        escaped.insert(at, "\\");
    EXPECT_NE(result.out.find("\"cwd\": \"" + escaped + "\\/work\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"project\": \"" + escaped + "\\/project\""), std::string::npos) << result.out;
}

}  // namespace
}  // namespace brask
