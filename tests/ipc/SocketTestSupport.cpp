#include "SocketTestSupport.h"

#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"
#include "model/RuleMatch.h"

namespace brask::test {

// Counts this process's threads as the entries under /proc/self/task, which exists only on Linux.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

void SocketTest::SetUp() {
    baselineThreads_ = threadCount();
    home_ = std::make_unique<ScopedEnv>("KESTRO_HOME_OVERRIDE", dir.path());
    socketPath = dir / "k.sock";
}

void SocketTest::TearDown() {
    // Connection threads end on their own after their waits; give them a moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Polls every 10 ms for up to 3 seconds before judging leftover threads.
    while (threadCount() > baselineThreads_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threadCount(), baselineThreads_) << "a thread was left running";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath))) << "socket file left behind";
    home_.reset();
}

AskRequest sampleRequest(int64_t timeout) {
    RuleMatch match{"secret.ssh", "SSH keys", "secrets", Severity::high, RuleAction::ask, "reads an SSH private key"};
    RuleMatch other{"net.fetch", "Downloads", "network", Severity::low, RuleAction::observe, "downloads a file"};
    // The timeout argument passes through unchanged; the request always carries one other match
    // and the unsafe reason "agent runs as root".
    return AskRequest::make(Agent::gemini, ActionKind::shell, "run_shell_command", "cat ~/.ssh/id_ed25519",
                            "cat ~/.ssh/id_ed25519", "/work/p/src", "/work/p", match, {other}, timeout,
                            {"agent runs as root"});
}

ScriptedServer::ScriptedServer(const std::string& path, std::string reply) : path_(path), reply_(std::move(reply)) {
    auto address = SocketAddress::make(path);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address || fd_ < 0 || ::bind(fd_, address->get(), address->length) != 0 || ::listen(fd_, 8) != 0)
        throw std::runtime_error("scripted server cannot listen on " + path);
    thread_ = std::thread([this] { run(); });
}

// Shutting the listening socket down makes accept fail, so run returns and join can finish; the
// socket file is unlinked last.
ScriptedServer::~ScriptedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::vector<std::string> ScriptedServer::received() {
    std::lock_guard guard(lock_);
    return received_;
}

void ScriptedServer::run() {
    for (;;) {
        int connection = ::accept(fd_, nullptr, nullptr);
        if (connection < 0) return;
        // A 5-second receive limit keeps a silent client from stalling the loop; a failed read is
        // stored as "".
        SocketIO::setRecvTimeout(connection, 5);
        auto line = SocketIO::readLine(connection, SocketIO::kMaxLine);
        {
            std::lock_guard guard(lock_);
            received_.push_back(line.value_or(""));
        }
        SocketIO::writeAll(connection, reply_);
        ::close(connection);
    }
}

std::string sendLine(const std::string& path, const std::string& line) {
    auto address = SocketAddress::make(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address || fd < 0 || ::connect(fd, address->get(), address->length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to " + path);
    }
    SocketIO::writeAll(fd, line);
    SocketIO::setRecvTimeout(fd, 10);
    std::string all;
    char buffer[4096];
    // Reads until the server closes, an error, or the 10-second receive limit, and returns
    // whatever arrived, possibly "".
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return all;
}

}  // namespace brask::test
