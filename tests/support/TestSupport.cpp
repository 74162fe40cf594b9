#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/JSONFile.h"

extern char** environ;

namespace brask::test {

TempDir::TempDir() {
    std::string tmpl = "/tmp/kestro-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name.c_str())) previous_ = old;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string replaceMarks(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, value] : marks) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) entries.push_back(name + "=" + value);
    return entries;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         const std::map<std::string, std::string>& env, int timeoutSeconds,
                         size_t addressSpaceLimit) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const rlimit space{addressSpaceLimit, addressSpaceLimit};

    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        if (addressSpaceLimit > 0) ::setrlimit(RLIMIT_AS, &space);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    ProcessResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    ::signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int outFd = outPipe[0], errFd = errPipe[0];
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (::poll(fds, static_cast<nfds_t>(n), 100) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else {
                ::close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string hookPath() { return KESTRO_HOOK_PATH; }
std::string sourceDir() { return KESTRO_SOURCE_DIR; }

std::map<std::string, std::string> HookHome::env() const {
    return {{"KESTRO_HOME_OVERRIDE", home()}, {"KESTRO_SUPPORT_OVERRIDE", ""}, {"KESTRO_SOCKET_OVERRIDE", ""}};
}

ProcessResult HookHome::run(const std::vector<std::string>& args, const std::string& input,
                            std::map<std::string, std::string> extraEnv) const {
    auto environment = env();
    for (auto& [k, v] : extraEnv) environment[k] = v;
    return runProcess(hookPath(), args, input, environment);
}

std::vector<std::string> HookHome::logLines() const {
    std::vector<std::string> lines;
    std::string events = support() + "/events";
    if (!std::filesystem::exists(events)) return lines;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(events)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::istringstream in(readFile(f));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
}

EventRecord HookHome::lastRecord() const {
    auto lines = logLines();
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    auto value = JSONFile::decode(lines.back());
    auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
    EXPECT_TRUE(record) << lines.back();
    return record.value_or(EventRecord{});
}

HookAnswer HookHome::answerBash(const std::string& command, const std::string& cwd) const {
    json message{{"session_id", "s1"},
                 {"hook_event_name", "PreToolUse"},
                 {"tool_name", "Bash"},
                 {"tool_input", {{"command", command}}},
                 {"cwd", cwd}};
    const size_t logged = logLines().size();
    auto result = run({"--agent", "claude"}, message.dump());
    EXPECT_EQ(result.exitCode, 0) << command;
    HookAnswer answer;
    if (!result.out.empty()) {
        auto out = JSONFile::decode(result.out);
        EXPECT_TRUE(out) << result.out;
        if (out) {
            answer.decision = (*out)["hookSpecificOutput"].value("permissionDecision", "");
            answer.reason = (*out)["hookSpecificOutput"].value("permissionDecisionReason", "");
        }
    }
    auto lines = logLines();
    EXPECT_EQ(lines.size(), logged + 1) << command;
    if (!lines.empty()) {
        auto value = JSONFile::decode(lines.back());
        auto record = value ? EventRecord::fromJSON(*value) : std::nullopt;
        if (record && record->ruleId) answer.ruleId = *record->ruleId;
    }
    return answer;
}

}  // namespace brask::test
