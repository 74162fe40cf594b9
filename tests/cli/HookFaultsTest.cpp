// The real hook program under faults around it: a file-size limit, a closed channel, a stop
// and continue while it waits for the user, a torn log line, a huge command for the app,
// and the explain mode beside a listening app. It always answers, in time.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ipc/BraskServer.h"
#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"
#include "log/EventLog.h"
#include "model/JSONFile.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

const std::string kBlocked =
    "Kestro blocked this action because it matches your rule “Stop it” (rule: Stop it). Do not try to work around "
    "this. Tell the user what you needed and why, and let them decide.";

json rule(const std::string& id, const std::string& name, const std::string& pattern, const std::string& action) {
    return json{{"id", id},         {"name", name},     {"kind", "commandPattern"}, {"pattern", pattern},
                {"action", action}, {"severity", "high"}, {"agents", json::array()}, {"enabled", true}};
}

void writeSettings(const test::HookHome& home, json extra = json::object()) {
    json settings{{"mode", "enforce"},
                  {"customRules", json::array({rule("stop", "Stop it", "kestro-block-me", "block"),
                                               rule("ask", "Ask me", "kestro-ask-me", "ask")})}};
    settings.update(extra);
    test::makeDirs(home.support());
    test::writeFile(home.support() + "/settings.json", settings.dump());
}

std::string geminiShell(const std::string& command) {
    return json{{"hook_event_name", "BeforeTool"},
                {"tool_name", "run_shell_command"},
                {"tool_input", {{"command", command}}},
                {"cwd", "/tmp"}}
        .dump();
}

struct Ended {
    std::string out;
    std::string err;
    int exitCode = -1;    // -1 when the process did not exit normally
    int signal = 0;       // the signal that ended it, if one did
};

struct Channels {
    std::optional<rlim_t> fileSizeLimit;
    bool closedStdout = false;
    bool closedStderr = false;
};

// The hook started as an agent starts it (default signal handling), with its process id at
// hand so that the test can stop and continue it.
class Hook {
public:
    Hook(const test::HookHome& home, const std::vector<std::string>& args, const std::string& input,
         std::map<std::string, std::string> extraEnv = {}, Channels channels = {},
         std::optional<rlim_t> addressSpaceLimit = std::nullopt) {
        auto environment = home.env();
        for (auto& [name, value] : extraEnv) environment[name] = value;
        std::vector<std::string> envStrings = test::environmentWith(environment);
        std::vector<std::string> argStrings{test::hookPath()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        // Everything the child needs is made before the fork: a child of a process with
        // threads may only make async-signal-safe calls.
        std::vector<char*> argv, envp;
        for (auto& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            throw std::runtime_error("pipe failed");
        rlimit limit{};
        if (channels.fileSizeLimit) limit = rlimit{*channels.fileSizeLimit, *channels.fileSizeLimit};
        rlimit space{};
        if (addressSpaceLimit) space = rlimit{*addressSpaceLimit, *addressSpaceLimit};

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGXFSZ, SIG_DFL);
            if (channels.fileSizeLimit) ::setrlimit(RLIMIT_FSIZE, &limit);
            if (addressSpaceLimit) ::setrlimit(RLIMIT_AS, &space);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // A channel the agent has closed: the hook's writes to it find no reader.
        if (channels.closedStdout) ::close(out[0]);
        if (channels.closedStderr) ::close(err[0]);
        out_ = channels.closedStdout ? -1 : out[0];
        err_ = channels.closedStderr ? -1 : err[0];
        // Hook messages here are small enough for the pipe, so this never waits. A hook
        // that ended before reading (out of memory) must fail the write, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
    }
    ~Hook() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    pid_t pid() const { return pid_; }

    // Waits for the end (killing the hook after the seconds given) and collects its output.
    Ended finish(int seconds = 10) {
        Ended outcome;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        pid_ = -1;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        outcome.out = drain(out_);
        outcome.err = drain(err_);
        return outcome;
    }

private:
    static std::string drain(int& fd) {
        std::string bytes;
        if (fd < 0) return bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        fd = -1;
        return bytes;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

std::string geminiDeny(const std::string& reason) {
    return JSONFile::encodeLine(json{{"decision", "deny"}, {"reason", reason}}) + "\n";
}

std::optional<EventRecord> recordOf(const std::string& line) {
    auto value = JSONFile::decode(line);
    return value ? EventRecord::fromJSON(*value) : std::nullopt;
}

class HookFaultsTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath))) << "socket left behind";
    }

    test::HookHome home;
    std::string socketPath = home.dir / "k.sock";
};

TEST_F(HookFaultsTest, UnderAFileSizeLimitOfZeroTheBlockIsStillAnswered) {
    writeSettings(home);
    Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-block-me"), {}, Channels{0});
    Ended result = hook.finish();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, geminiDeny(kBlocked));
    EXPECT_EQ(result.err, kBlocked + "\n");
    // The log line is lost: the file could be made but nothing written into it.
    EXPECT_TRUE(home.logLines().empty());
}

// A Claude Code Bash call that removes 2,000 folders outside the project: about 40 KB, under
// the size from which the hook takes its memory in large pages, and a few megabytes to check.
std::string claudeRemovingMany() {
    std::string command = "rm -rf";
    for (int k = 0; k < 2000; ++k) command += " /srv/data/part" + std::to_string(10000 + k);
    return json{{"session_id", "s"},
                {"cwd", "/tmp"},
                {"hook_event_name", "PreToolUse"},
                {"tool_name", "Bash"},
                {"tool_input", {{"command", command}}}}
        .dump();
}

TEST_F(HookFaultsTest, OutOfMemoryPartWayACallIsNotLetThrough) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any of these limits";
#endif
    writeSettings(home);
    const std::string message = claudeRemovingMany();
    // From too little address space for the program to start up to room enough to check the
    // line. From the first limit at which the check stopped, no call may get the plain allow
    // (exit 0, nothing written), which would let the line through.
    bool stoppedSeen = false, judgedSeen = false;
    for (rlim_t kilobytes = 3 << 10; kilobytes <= 12 << 10; kilobytes += 128) {
        Hook hook(home, {"--agent", "claude"}, message, {}, {}, kilobytes << 10);
        Ended result = hook.finish();
        SCOPED_TRACE(std::to_string(kilobytes) + " KB: exit " + std::to_string(result.exitCode) + ", signal " +
                     std::to_string(result.signal) + ", " + result.out.substr(0, 200));
        if (result.out.find("can't be checked: its check stopped on an internal error") != std::string::npos)
            stoppedSeen = true;
        if (result.out.find("recursively deletes /srv/data/part10000") != std::string::npos) judgedSeen = true;
        if (!stoppedSeen) continue;
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(result.exitCode == 0 && result.out.empty() && result.err.empty());
    }
    // Both ends were reached: some limit stopped the check part-way, and some let it finish.
    EXPECT_TRUE(stoppedSeen);
    EXPECT_TRUE(judgedSeen);
}

TEST_F(HookFaultsTest, WithAChannelClosedTheOtherOneAndTheExitCodeRemain) {
    writeSettings(home);
    {
        Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-block-me"), {},
                  Channels{std::nullopt, true, false});
        Ended result = hook.finish();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, kBlocked + "\n");
    }
    {
        Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-block-me"), {},
                  Channels{std::nullopt, false, true});
        Ended result = hook.finish();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, geminiDeny(kBlocked));
    }
    {
        // The app commands write to standard output only; their exit code still tells.
        Hook hook(home, {"--ping"}, "", {{"KESTRO_SOCKET_OVERRIDE", socketPath}}, Channels{std::nullopt, true, false});
        Ended result = hook.finish();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 3);
    }
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_EQ(recordOf(line).value_or(EventRecord{}).outcome, Outcome::blocked);
}

TEST_F(HookFaultsTest, ALineTornByASizeLimitIsEndedByTheNextCall) {
    writeSettings(home);
    {
        // The limit cuts the record after 60 bytes, as a full disk would.
        Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-block-me"), {}, Channels{60});
        EXPECT_EQ(hook.finish().exitCode, 2);
    }
    auto torn = home.logLines();
    ASSERT_EQ(torn.size(), 1u);
    EXPECT_EQ(torn[0].size(), 60u);
    Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-block-me"));
    EXPECT_EQ(hook.finish().exitCode, 2);

    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], torn[0]);
    auto record = recordOf(lines[1]);
    ASSERT_TRUE(record) << lines[1];
    EXPECT_EQ(record->outcome, Outcome::blocked);
    test::ScopedEnv support("KESTRO_SUPPORT_OVERRIDE", home.support());
    auto files = EventLog::dayFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(EventLog::read(files[0], 0).records.size(), 1u);
}

// An app that hands each question to the test and answers when the test says so.
class HeldApp {
public:
    explicit HeldApp(const std::string& path) {
        server_ = BraskServer::create(path, [this](const AskRequest& request, BraskServer::ReplyFunction reply) {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            replies_.push_back(std::move(reply));
            arrived_.notify_all();
        });
        server_->start();
    }
    ~HeldApp() {
        server_->stop();
        answer(AskReply{"block", AskReply::Scope::once, std::nullopt});
    }
    bool waitForQuestion(std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return arrived_.wait_for(guard, limit, [this] { return !requests_.empty(); });
    }
    void answer(const AskReply& reply) {
        std::lock_guard guard(lock_);
        for (auto& send : replies_) send(reply);
        replies_.clear();
    }
    std::vector<AskRequest> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    std::shared_ptr<BraskServer> server_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<AskRequest> requests_;
    std::vector<BraskServer::ReplyFunction> replies_;
};

TEST_F(HookFaultsTest, AHookStoppedAndContinuedKeepsWaitingForTheUser) {
    // Without an answer the action would be blocked: only the user's allow lets it through.
    writeSettings(home, json{{"askTimeout", 5}, {"timeoutAction", "block"}});
    HeldApp app(socketPath);
    Hook hook(home, {"--agent", "gemini"}, geminiShell("echo kestro-ask-me"), {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
    ASSERT_TRUE(app.waitForQuestion(5s));
    // The agent is suspended (Ctrl-Z) and brought back while the question is open.
    ::kill(hook.pid(), SIGSTOP);
    std::this_thread::sleep_for(300ms);
    ::kill(hook.pid(), SIGCONT);
    std::this_thread::sleep_for(300ms);
    app.answer(AskReply{"allow", AskReply::Scope::once, std::nullopt});
    Ended result = hook.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "{}\n");
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 1u);
    auto record = recordOf(lines[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->outcome, Outcome::allowed);
    EXPECT_EQ(record->via, Via::user);
}

TEST_F(HookFaultsTest, AHugeCommandStillReachesTheAppCut) {
    writeSettings(home, json{{"noAppFallback", "allow"}, {"timeoutAction", "allow"}});
    HeldApp app(socketPath);
    std::thread answerer([&] {
        if (app.waitForQuestion(20s)) app.answer(AskReply{"block", AskReply::Scope::once, std::nullopt});
    });
    std::string command = "echo " + std::string(5 * 1024 * 1024, 'z');
    auto result = home.run({"--agent", "gemini"}, geminiShell(command), {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
    answerer.join();
    // Asked, and the user's answer decided (not a fallback that lets it through).
    EXPECT_EQ(result.exitCode, 2);
    auto requests = app.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].target.starts_with("echo zzz"));
    EXPECT_TRUE(requests[0].target.ends_with("z…"));
    EXPECT_LT(requests[0].target.size(), SocketIO::kMaxLine);
    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 1u);
    auto record = recordOf(lines[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->via, Via::user);
    EXPECT_EQ(record->ruleId, requests[0].match.ruleId);
}

TEST_F(HookFaultsTest, ExplainNeverContactsTheApp) {
    writeSettings(home);
    auto address = SocketAddress::make(socketPath);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_EQ(::bind(listener, address->get(), address->length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    const std::string askText =
        "Kestro: this action matches your rule “Ask me” (rule: Ask me). Approve only if you expected it.";
    struct Case {
        const char* agent;
        std::string exitLine;
    };
    const std::vector<Case> cases{
        {"gemini", "exit=0 stdout={} stderr=\n"},
        {"codex", "exit=0 stdout= stderr=\n"},
        {"claude", "exit=0 stdout=" +
                       JSONFile::encodeLine(json{{"hookSpecificOutput",
                                                  {{"hookEventName", "PreToolUse"},
                                                   {"permissionDecision", "ask"},
                                                   {"permissionDecisionReason", askText}}}}) +
                       " stderr=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        json message{{"hook_event_name", std::string(c.agent) == "gemini" ? "BeforeTool" : "PreToolUse"},
                     {"tool_name", std::string(c.agent) == "gemini" ? "run_shell_command" : "Bash"},
                     {"tool_input", {{"command", "echo kestro-ask-me"}}},
                     {"cwd", "/tmp"}};
        auto result = home.run({"--agent", c.agent, "--explain"}, message.dump(),
                               {{"KESTRO_SOCKET_OVERRIDE", socketPath}});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out.ends_with(c.exitLine)) << result.out;
        EXPECT_NE(result.out.find("\"outcome\": \"asked\""), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\"ruleName\": \"Ask me\""), std::string::npos) << result.out;
    }
    // Nothing ever knocked.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(home.logLines().empty());
    ::close(listener);
    ::unlink(socketPath.c_str());
}

}  // namespace
}  // namespace brask
