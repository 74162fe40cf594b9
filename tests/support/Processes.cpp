#include "support/Processes.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

extern char** environ;

namespace brask::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
    if (rc != 0) {
        ::close(input_);
        throw std::runtime_error("cannot start " + program);
    }
    // posix_spawn returns once the child has left our memory, which is before the kernel
    // has set up its new argument area: until then its command line reads empty.
    const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
    for (int tries = 0; tries < 500 && readFile(cmdline).empty(); ++tries) ::usleep(1000);
}

void ChildProcess::end(bool reap) {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, reap ? WEXITED : WEXITED | WNOWAIT);
    reaped_ = reap;
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) ::close(input_);
    end(true);
}

std::vector<std::string> belowShells(std::vector<std::string> command,
                                     const std::vector<std::vector<std::string>>& levels) {
    for (const auto& words : levels) {
        // "shift" drops the level's own words, so only the command below is run; "; true"
        // keeps the shell from replacing itself with that command.
        std::vector<std::string> shell{"/bin/sh", "-c", "shift " + std::to_string(words.size()) + "; \"$@\"; true",
                                       "sh"};
        shell.insert(shell.end(), words.begin(), words.end());
        shell.insert(shell.end(), command.begin(), command.end());
        command = std::move(shell);
    }
    return command;
}

ProcessResult runHookBelowShells(const HookHome& home, const std::vector<std::vector<std::string>>& levels,
                                 const std::string& input, const std::vector<std::string>& launcher,
                                 const std::map<std::string, std::string>& extraEnv) {
    std::vector<std::string> command(launcher);
    auto chain = belowShells({hookPath(), "--agent", "claude"}, levels);
    command.insert(command.end(), chain.begin(), chain.end());
    auto env = home.env();
    for (const auto& [name, value] : extraEnv) env[name] = value;
    return runProcess(command.front(), {command.begin() + 1, command.end()}, input, env);
}

}  // namespace brask::test
