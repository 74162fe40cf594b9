// The app link when the other end misbehaves: a frozen app, one that never reads, one that
// drips its answer, a question too long for the app's line, signals during the wait, and
// two app instances on one socket path. Every call must end in its time.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SocketTestSupport.h"
#include "ipc/BraskClient.h"
#include "ipc/BraskServer.h"
#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"

namespace brask {
namespace {

using test::sampleRequest;
using test::timed;
using Failure = BraskClient::Failure;
using Result = BraskClient::AskResult;

const AskReply kAllow{"allow", AskReply::Scope::once, std::nullopt};

// A socket of ours connected without blocking; -1 when the listener's queue is full.
int connectNow(const std::string& path) {
    auto address = SocketAddress::make(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, address->get(), address->length) == 0) return fd;
    ::close(fd);
    return -1;
}

// Connections waiting in the queue of the listener at the path: the kernel lists each one
// under the listener's path, in the connecting state until it is accepted.
size_t queuedConnections(const std::string& path) {
    std::ifstream table("/proc/net/unix");
    size_t count = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, name;
        if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name && state == "02" &&
            line.ends_with(" " + path))
            ++count;
    }
    return count;
}

bool waitForQueued(const std::string& path, size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queuedConnections(path) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int listenOn(const std::string& path) {
    auto address = SocketAddress::make(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, address->get(), address->length) != 0 || ::listen(fd, 8) != 0)
        throw std::runtime_error("cannot listen on " + path);
    return fd;
}

// The project's own server answering "allow" at once, in a child process that the test can
// stop and continue by its process id. Killed, and its socket file removed, when it goes.
class AppProcess {
public:
    explicit AppProcess(const std::string& path) : path_(path) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Forked while the test has no other thread, so the child may start threads itself.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            auto server = BraskServer::create(path, [](const AskRequest&, BraskServer::ReplyFunction reply) {
                reply(kAllow);
            });
            server->start();
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started) throw std::runtime_error("the app process did not start");
    }
    ~AppProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::unlink(path_.c_str());
    }
    void stop() {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        ::waitpid(pid_, &status, WUNTRACED);
    }
    void resume() { ::kill(pid_, SIGCONT); }

private:
    std::string path_;
    pid_t pid_ = -1;
};

class AppLinkFaultsTest : public test::SocketTest {};

TEST_F(AppLinkFaultsTest, AFrozenAppWithAFullQueueIsNotRunningWithinASecond) {
    AppProcess app(socketPath);
    ASSERT_TRUE(BraskClient::ping(socketPath));
    app.stop();

    // A question sent while the app is frozen waits in the queue and is answered once it
    // wakes.
    Result early = Failure::badReply;
    std::thread asker([&] { early = BraskClient::ask(sampleRequest(), socketPath, 10); });
    // Filling the queue before the question is in it would leave the question out.
    EXPECT_TRUE(waitForQueued(socketPath, 1));

    std::vector<int> queued;
    for (int fd; queued.size() < 200 && (fd = connectNow(socketPath)) >= 0;) queued.push_back(fd);
    ASSERT_LT(queued.size(), 200u) << "the queue never filled";

    // Each way in gives up after its second, so they are tried side by side.
    Result result;
    double askSeconds = 0, pingSeconds = 0, hookSeconds = 0, listSeconds = 0;
    test::HookHome home;
    test::ProcessResult hookPing, hookList;
    std::thread asking([&] { askSeconds = timed([&] { result = BraskClient::ask(sampleRequest(), socketPath, 10); }); });
    std::optional<json> listed = json::object();
    bool pinged = true;
    std::thread pinging([&] { pingSeconds = timed([&] { pinged = BraskClient::ping(socketPath); }); });
    std::thread controlling([&] { listed = BraskClient::control(json{{"type", "list"}}, socketPath); });
    std::thread hooking([&] {
        hookSeconds = timed([&] { hookPing = home.run({"--ping"}, "", {{"KESTRO_SOCKET_OVERRIDE", socketPath}}); });
    });
    std::thread listing([&] {
        listSeconds = timed([&] { hookList = home.run({"approvals"}, "", {{"KESTRO_SOCKET_OVERRIDE", socketPath}}); });
    });
    asking.join();
    pinging.join();
    controlling.join();
    hooking.join();
    listing.join();
    EXPECT_EQ(result, Result(Failure::notRunning));
    EXPECT_GE(askSeconds, 0.9);
    EXPECT_LT(askSeconds, 1.5);
    EXPECT_FALSE(pinged);
    EXPECT_LT(pingSeconds, 1.5);
    EXPECT_FALSE(listed);
    EXPECT_EQ(hookPing.out, "Kestro is not running\n");
    EXPECT_EQ(hookPing.exitCode, 3);
    EXPECT_EQ(hookList.out, "Kestro is not running.\n");
    EXPECT_EQ(hookList.exitCode, 3);
    // A hook process also has to start, which a loaded machine and the sanitizers make slow
    // (past two seconds at times); the frozen app would have held it until the app woke.
    EXPECT_LT(hookSeconds, 5);
    EXPECT_LT(listSeconds, 5);

    for (int fd : queued) ::close(fd);
    app.resume();
    asker.join();
    EXPECT_EQ(early, Result(kAllow));
    EXPECT_TRUE(BraskClient::ping(socketPath));
}

TEST_F(AppLinkFaultsTest, AnAppThatNeverReadsCannotHoldTheSend) {
    int listener = listenOn(socketPath);
    AskRequest request = sampleRequest();
    // Far more than the socket's buffers hold, so the send has to wait for the app.
    request.target = std::string(900 * 1024, 'x');
    Result result;
    std::atomic<bool> done{false};
    double seconds = 0;
    std::thread asker([&] {
        seconds = timed([&] { result = BraskClient::ask(request, socketPath, 0.6); });
        done = true;
    });
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 2000), 1);
    int connection = ::accept(listener, nullptr, nullptr);
    asker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(result, Result(Failure::timedOut));
    EXPECT_GE(seconds, 0.55);
    EXPECT_LT(seconds, 1.2);
    ::close(connection);
    ::close(listener);
    ::unlink(socketPath.c_str());
}

TEST_F(AppLinkFaultsTest, ADrippingAnswerCannotStretchTheWait) {
    int listener = listenOn(socketPath);
    std::atomic<bool> quit{false};
    // Answers every connection one byte per 100 ms until the client goes.
    std::thread app([&] {
        for (;;) {
            int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) return;
            SocketIO::setRecvTimeout(connection, 2);
            SocketIO::readLine(connection, SocketIO::kMaxLine);
            for (char c : std::string("{\"decision\":\"pong\"}\n")) {
                if (quit || !SocketIO::writeAll(connection, std::string(1, c))) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(connection);
        }
    });

    double seconds = timed([&] { EXPECT_FALSE(BraskClient::ping(socketPath)); });
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 1.4);
    Result result;
    seconds = timed([&] { result = BraskClient::ask(sampleRequest(), socketPath, 0.5); });
    EXPECT_FALSE(std::holds_alternative<AskReply>(result));
    EXPECT_GE(seconds, 0.45);
    EXPECT_LT(seconds, 0.9);

    quit = true;
    ::shutdown(listener, SHUT_RDWR);
    app.join();
    ::close(listener);
    ::unlink(socketPath.c_str());
}

TEST_F(AppLinkFaultsTest, AnOversizedQuestionArrivesCut) {
    std::mutex lock;
    std::optional<AskRequest> seen;
    auto server = BraskServer::create(socketPath, [&](const AskRequest& request, BraskServer::ReplyFunction reply) {
        {
            std::lock_guard guard(lock);
            seen = request;
        }
        reply(kAllow);
    });
    server->start();
    AskRequest request = sampleRequest();
    request.target = "rm -rf /tmp/x " + std::string(5 * 1024 * 1024, 'y');
    Result result = BraskClient::ask(request, socketPath, 5);
    server->stop();

    EXPECT_EQ(result, Result(kAllow));
    std::lock_guard guard(lock);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->target.starts_with("rm -rf /tmp/x yyyy"));
    EXPECT_TRUE(seen->target.ends_with("y…"));
    EXPECT_LT(seen->target.size(), SocketIO::kMaxLine);
    EXPECT_GT(seen->target.size(), SocketIO::kMaxLine - 2048) << "cut more than needed";
    // Only the target was cut.
    AskRequest rest = *seen;
    rest.target = request.target;
    rest.createdAt = request.createdAt;
    EXPECT_EQ(rest, request);
}

// Interrupts one thread with a signal whose handler does not restart system calls, every
// few milliseconds for as long as it lives.
class SignalRain {
public:
    SignalRain() : target_(::pthread_self()) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &previous_);
        thread_ = std::thread([this] {
            while (!stop_) {
                ::pthread_kill(target_, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~SignalRain() {
        stop_ = true;
        thread_.join();
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

private:
    pthread_t target_;
    struct sigaction previous_ {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(AppLinkFaultsTest, SignalsDuringTheWaitDoNotEndIt) {
    std::thread answerer;
    std::mutex lock;
    auto server = BraskServer::create(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        std::lock_guard guard(lock);
        answerer = std::thread([reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            reply(kAllow);
        });
    });
    server->start();
    Result result;
    bool pinged = false;
    {
        SignalRain rain;
        result = BraskClient::ask(sampleRequest(), socketPath, 3);
        pinged = BraskClient::ping(socketPath);
    }
    server->stop();
    {
        std::lock_guard guard(lock);
        answerer.join();
    }
    EXPECT_EQ(result, Result(kAllow));
    EXPECT_TRUE(pinged);
}

TEST_F(AppLinkFaultsTest, ASecondServerLeavesTheLiveOneAlone) {
    auto first = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction reply) {
        reply(kAllow);
    });
    first->start();
    auto second = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    try {
        second->start();
        FAIL() << "the second server took the path";
    } catch (const BraskServer::Error& error) {
        EXPECT_EQ(error.code(), 3);
        ASSERT_TRUE(error.description());
        EXPECT_EQ(*error.description(), std::system_category().message(EADDRINUSE));
    }
    // The app cleans up after the failed start; the running server's socket stays.
    second->stop();
    EXPECT_EQ(BraskClient::ask(sampleRequest(), socketPath, 5), Result(kAllow));
    first->stop();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(AppLinkFaultsTest, StopLeavesASocketThatAnotherServerMadeSince) {
    auto first = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    first->start();
    // The first server's file goes (a clean-up by hand, say) and a second server starts.
    ::unlink(socketPath.c_str());
    auto second = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction reply) {
        reply(kAllow);
    });
    second->start();
    first->stop();
    EXPECT_EQ(BraskClient::ask(sampleRequest(), socketPath, 5), Result(kAllow));
    second->stop();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(AppLinkFaultsTest, AListenerWithAFullQueueIsLiveForStart) {
    int listener = listenOn(socketPath);
    std::vector<int> queued;
    for (int fd; queued.size() < 200 && (fd = connectNow(socketPath)) >= 0;) queued.push_back(fd);
    auto server = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    try {
        server->start();
        FAIL() << "started over a live listener";
    } catch (const BraskServer::Error& error) {
        EXPECT_EQ(error.code(), 3);
    }
    EXPECT_TRUE(std::filesystem::exists(socketPath));
    for (int fd : queued) ::close(fd);
    ::close(listener);
    ::unlink(socketPath.c_str());
}

TEST_F(AppLinkFaultsTest, AnEmptyPathFailsAsAPathThatCannotBeBound) {
    auto server = BraskServer::create("", [](const AskRequest&, BraskServer::ReplyFunction) {});
    try {
        server->start();
        FAIL() << "started on an empty path";
    } catch (const BraskServer::Error& error) {
        EXPECT_EQ(error.code(), 3);
        ASSERT_TRUE(error.description());
        EXPECT_EQ(*error.description(), std::system_category().message(ENOENT));
    }
    server->stop();
}

}  // namespace
}  // namespace brask
