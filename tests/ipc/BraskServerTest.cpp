/*
 * A real server runs on a temporary socket with test handlers, while the client or raw lines talk
 * to it. Running starts the server on construction and stops it on destruction. Asks are checked
 * for answers given at once, later from another thread, twice, late or never, including the
 * server's own close after the request time-out plus 30 seconds. Ping and control messages are
 * served apart from the ask handler, and malformed lines get no reply. The socket file's life
 * cycle covers stale files, foreign files, the 103-byte path limit, the 0600 mode, the accept
 * thread's count and name, and starting again after stop.
 */
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "SocketTestSupport.h"
#include "ipc/BraskClient.h"
#include "ipc/BraskServer.h"
#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"

namespace brask {
namespace {

using test::sendLine;
using test::sampleRequest;
using test::timed;
using Failure = BraskClient::Failure;

// kAllow uses the project scope so a reply that comes back unchanged can be told apart from the
// defaults.
const AskReply kAllow{"allow", AskReply::Scope::project, std::nullopt};

// Stops the server however the test ends.
struct Running {
    std::shared_ptr<BraskServer> server;
    // The server is created and started here, and the destructor's stop also runs when an
    // assertion returns early.
    Running(const std::string& path, BraskServer::AskHandler handler)
        : server(BraskServer::create(path, std::move(handler))) {
        server->start();
    }
    ~Running() { server->stop(); }
    BraskServer* operator->() { return server.get(); }
};

class BraskServerTest : public test::SocketTest {};

TEST_F(BraskServerTest, AnswersAtOnce) {
    std::atomic<int> calls{0};
    AskRequest seen;
    std::mutex seenLock;
    Running server(socketPath, [&](const AskRequest& request, BraskServer::ReplyFunction reply) {
        ++calls;
        {
            std::lock_guard guard(seenLock);
            seen = request;
        }
        reply(kAllow);
    });
    AskRequest request = sampleRequest();
    auto result = BraskClient::ask(request, socketPath, 5);
    ASSERT_TRUE(std::holds_alternative<AskReply>(result));
    EXPECT_EQ(std::get<AskReply>(result), kAllow);
    EXPECT_EQ(calls.load(), 1);
    std::lock_guard guard(seenLock);
    // Only the time is copied over, because the request's time travels in whole seconds.
    request.createdAt = seen.createdAt;  // sent in whole seconds
    EXPECT_EQ(seen, request);
}

TEST_F(BraskServerTest, AnswersFromAnotherThreadLater) {
    std::thread answerer;
    std::mutex lock;
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        // The lock guards the thread object, which is assigned on a server thread and joined on
        // the test thread.
        std::lock_guard guard(lock);
        // The reply function is copied into the thread, so it can be called after the handler has
        // returned.
        answerer = std::thread([reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            reply(AskReply{"block", AskReply::Scope::once, true});
        });
    });
    auto result = BraskClient::ask(sampleRequest(), socketPath, 5);
    {
        std::lock_guard guard(lock);
        answerer.join();
    }
    ASSERT_TRUE(std::holds_alternative<AskReply>(result));
    EXPECT_EQ(std::get<AskReply>(result), (AskReply{"block", AskReply::Scope::once, true}));
}

// A second reply call is ignored; the client receives the first.
TEST_F(BraskServerTest, OnlyTheFirstOfTwoAnswersIsSent) {
    Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction reply) {
        reply(AskReply{"block", AskReply::Scope::once, std::nullopt});
        reply(kAllow);
    });
    auto result = BraskClient::ask(sampleRequest(), socketPath, 5);
    ASSERT_TRUE(std::holds_alternative<AskReply>(result));
    EXPECT_EQ(std::get<AskReply>(result).decision, "block");
}

TEST_F(BraskServerTest, ClientGivesUpAfterItsWaitWhenNobodyAnswers) {
    Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    // The server itself waits the request's time-out plus 30 seconds: one second here.
    AskRequest request = sampleRequest(-29);
    BraskClient::AskResult result;
    // The client's 0.3-second wait ends before the server's own one-second close.
    double seconds = timed([&] { result = BraskClient::ask(request, socketPath, 0.3); });
    EXPECT_EQ(result, BraskClient::AskResult(Failure::timedOut));
    EXPECT_GE(seconds, 0.25);
    EXPECT_LT(seconds, 0.9);
}

TEST_F(BraskServerTest, ServerClosesWithoutAnswerAfterTimeoutPlusGrace) {
    Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    BraskClient::AskResult result;
    // The client would wait 10 seconds, but the server closes after the one-second window of −29 +
    // 30, so the ask ends in about a second.
    double seconds = timed([&] { result = BraskClient::ask(sampleRequest(-29), socketPath, 10); });
    EXPECT_EQ(result, BraskClient::AskResult(Failure::timedOut));
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3);
}

// Adding the 30-second grace to INT64_MAX must not overflow into a past deadline.
TEST_F(BraskServerTest, ExtremeTimeoutsNeitherOverflowNorWait) {
    Running server(socketPath, [](const AskRequest& request, BraskServer::ReplyFunction reply) {
        if (request.timeout == INT64_MAX) reply(kAllow);
    });
    EXPECT_EQ(BraskClient::ask(sampleRequest(INT64_MAX), socketPath, 5), BraskClient::AskResult(kAllow));
    // The smallest time-out means no wait at all, so the connection closes at once.
    BraskClient::AskResult result;
    // INT64_MIN plus 30 is still far negative, so the server closes at once instead of waiting.
    double seconds = timed([&] { result = BraskClient::ask(sampleRequest(INT64_MIN), socketPath, 5); });
    EXPECT_EQ(result, BraskClient::AskResult(Failure::timedOut));
    EXPECT_LT(seconds, 1);
}

TEST_F(BraskServerTest, AnswerArrivingAfterTheWaitIsNotSent) {
    std::thread late;
    std::mutex lock;
    // The reply comes 1.5 seconds in, after the server's one-second window for a −29 time-out has
    // closed.
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        std::lock_guard guard(lock);
        late = std::thread([reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            reply(kAllow);
        });
    });
    EXPECT_EQ(BraskClient::ask(sampleRequest(-29), socketPath, 10), BraskClient::AskResult(Failure::timedOut));
    std::lock_guard guard(lock);
    late.join();
}

TEST_F(BraskServerTest, ServesConnectionsAtTheSameTime) {
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    // Each handler waits up to three seconds for the other to arrive, so both asks are handled at
    // the same time.
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        std::unique_lock guard(lock);
        ++waiting;
        arrived.notify_all();
        // Neither handler returns before both are in.
        arrived.wait_for(guard, std::chrono::seconds(3), [&] { return waiting == 2; });
        reply(kAllow);
    });
    BraskClient::AskResult first, second;
    std::thread other([&] { first = BraskClient::ask(sampleRequest(), socketPath, 5); });
    second = BraskClient::ask(sampleRequest(), socketPath, 5);
    other.join();
    EXPECT_EQ(first, BraskClient::AskResult(kAllow));
    EXPECT_EQ(second, BraskClient::AskResult(kAllow));
}

TEST_F(BraskServerTest, PingIsAnsweredWhileAnAskHandlerBlocks) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false, inHandler = false;
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        std::unique_lock guard(lock);
        inHandler = true;
        released.notify_all();
        // The ask handler holds its connection until the test releases it, while the pings below
        // must still be answered.
        released.wait_for(guard, std::chrono::seconds(5), [&] { return release; });
        reply(kAllow);
    });
    std::thread asker([&] { BraskClient::ask(sampleRequest(), socketPath, 5); });
    {
        std::unique_lock guard(lock);
        released.wait_for(guard, std::chrono::seconds(5), [&] { return inHandler; });
    }
    EXPECT_TRUE(BraskClient::ping(socketPath));
    // A raw ping gets a line holding only the pong decision.
    EXPECT_EQ(sendLine(socketPath, "{\"type\":\"ping\"}\n"), "{\"decision\":\"pong\"}\n");
    {
        std::lock_guard guard(lock);
        release = true;
    }
    released.notify_all();
    asker.join();
}

TEST_F(BraskServerTest, ControlMessagesGoToTheControlHandler) {
    std::atomic<int> asks{0};
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction) { ++asks; });
    // Without a control handler, control messages get an unsupported error.
    EXPECT_EQ(sendLine(socketPath, "{\"type\":\"list\"}\n"), "{\"error\":\"unsupported\"}\n");
    EXPECT_EQ(BraskClient::control(json{{"type", "resolve"}, {"id", "AB"}}, socketPath),
              (json{{"error", "unsupported"}}));

    std::mutex lock;
    json seen;
    server->setControl([&](const json& message) {
        std::lock_guard guard(lock);
        seen = message;
        return json{{"pending", json::array({json{{"project", "/p/q"}}})}, {"ok", true}};
    });
    // The handler's object is written with sorted keys and "/" escaped.
    EXPECT_EQ(sendLine(socketPath, "{\"type\":\"list\"}\n"), "{\"ok\":true,\"pending\":[{\"project\":\"\\/p\\/q\"}]}\n");
    json resolve{{"type", "resolve"}, {"id", "a/b"}, {"decision", "allow"}, {"scope", "once"}};
    auto answer = BraskClient::control(resolve, socketPath);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["ok"], true);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(seen, resolve);
    }
    // Neither list nor resolve ever reached the ask handler.
    EXPECT_EQ(asks.load(), 0);
}

TEST_F(BraskServerTest, ControlAnswerThatCannotBeWrittenSendsNothing) {
    Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    // An answer holding infinity cannot be written as JSON, and a throwing handler has no answer
    // at all; both close the connection without a reply.
    server->setControl([](const json&) { return json{{"ok", std::numeric_limits<double>::infinity()}}; });
    EXPECT_EQ(sendLine(socketPath, "{\"type\":\"list\"}\n"), "");
    server->setControl([](const json&) -> json { throw std::runtime_error("app failed"); });
    EXPECT_EQ(sendLine(socketPath, "{\"type\":\"list\"}\n"), "");
}

TEST_F(BraskServerTest, OtherLinesAreAsksThatFailAndGetNoAnswer) {
    std::atomic<int> asks{0};
    Running server(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        ++asks;
        reply(kAllow);
    });
    // Upper-case PING, arrays, bare words, numeric or missing types, empty lines and an ask that
    // does not decode are all dropped without calling the handler.
    for (std::string line : {"{\"type\":\"PING\"}", "[\"ping\"]", "ping", "{\"type\":7}", "{}", "",
                             "{\"type\":\"ask\",\"id\":\"X\"}"})
        EXPECT_EQ(sendLine(socketPath, line + "\n"), "") << line;
    // A line over the read limit is dropped as well.
    std::string tooLong(SocketIO::kMaxLine + 100, 'x');
    EXPECT_EQ(sendLine(socketPath, tooLong + "\n"), "");
    EXPECT_EQ(asks.load(), 0);
}

// A socket file left with no listener is replaced on start, so ping succeeds afterwards.
TEST_F(BraskServerTest, StartReplacesAStaleSocketFile) {
    auto address = SocketAddress::make(socketPath);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, address->get(), address->length), 0);
    ::close(stale);
    ASSERT_FALSE(BraskClient::ping(socketPath));
    Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    EXPECT_TRUE(BraskClient::ping(socketPath));
}

// A regular file at the path is not removed: start throws code 3 with the message for EADDRINUSE.
TEST_F(BraskServerTest, StartLeavesARegularFileAndFailsWithCode3) {
    test::writeFile(socketPath, "keep me");
    auto server = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    try {
        server->start();
        FAIL() << "start succeeded";
    } catch (const BraskServer::Error& error) {
        EXPECT_EQ(BraskServer::Error::domain, "BraskServer");
        EXPECT_EQ(error.code(), 3);
        ASSERT_TRUE(error.description());
        EXPECT_EQ(*error.description(), std::system_category().message(EADDRINUSE));
    }
    EXPECT_EQ(test::readFile(socketPath), "keep me");
    // The file was never this server's, so stop must leave it.
    server->stop();  // the file was never this server's
    EXPECT_EQ(test::readFile(socketPath), "keep me");
    ::unlink(socketPath.c_str());
}

TEST_F(BraskServerTest, PathLengthLimitIs103Bytes) {
    const size_t atStart = test::threadCount();
    std::string base = dir.path() + "/";
    // 103 bytes fits, while 104 fails; the temporary directory's path must be shorter than that.
    std::string fits = base + std::string(103 - base.size(), 'a');
    std::string tooLong = base + std::string(104 - base.size(), 'b');
    ASSERT_EQ(fits.size(), 103u);
    {
        Running server(fits, [](const AskRequest&, BraskServer::ReplyFunction reply) { reply(kAllow); });
        EXPECT_TRUE(BraskClient::ping(fits));
        EXPECT_EQ(BraskClient::ask(sampleRequest(), fits, 5), BraskClient::AskResult(kAllow));
    }
    // Stopping the server removes its socket file.
    EXPECT_FALSE(std::filesystem::exists(fits));

    // The connection threads of the server above end on their own; let them go first so
    // they are not counted against the failed start below.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (test::threadCount() > atStart && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The thread count is taken just before the failing start, to show that a rejected path starts
    // no thread.
    size_t before = test::threadCount();
    auto server = BraskServer::create(tooLong, [](const AskRequest&, BraskServer::ReplyFunction) {});
    try {
        server->start();
        FAIL() << "start succeeded";
    } catch (const BraskServer::Error& error) {
        // Code 1 comes with no description, and nothing is created at the path.
        EXPECT_EQ(error.code(), 1);
        EXPECT_FALSE(error.description());
    }
    EXPECT_EQ(test::threadCount(), before);
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_EQ(BraskClient::ask(sampleRequest(), tooLong, 1), BraskClient::AskResult(Failure::notRunning));
    EXPECT_FALSE(BraskClient::ping(tooLong));
    EXPECT_FALSE(BraskClient::control(json{{"type", "list"}}, tooLong));
}

TEST_F(BraskServerTest, SocketFileIsPrivateWhateverTheMask) {
    // With a mask of zero the socket is still created with mode 0600, and the process mask is left
    // unchanged afterwards.
    mode_t previous = ::umask(0);
    {
        Running server(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
        struct stat st;
        ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(::umask(0), 0u);
    }
    ::umask(previous);
}

TEST_F(BraskServerTest, StopEndsTheAcceptThreadQuicklyAndRemovesTheFile) {
    size_t before = test::threadCount();
    auto server = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    server->start();
    // Start adds exactly one thread, the accept thread.
    EXPECT_EQ(test::threadCount(), before + 1);
    EXPECT_EQ(BraskServer::threadName(), "com.ovelmark.kestro.socket");
    // The kernel keeps only the first fifteen bytes of a thread name, which is why the shorter
    // text is searched for in each task's comm file.
    auto named = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "com.ovelmark.ke") return true;
        }
        return false;
    };
    // The thread names itself first thing; then it waits in accept.
    for (int i = 0; i < 100 && !named(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(named());
    // The pause lets the thread settle in accept before stop is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double seconds = timed([&] { server->stop(); });
    EXPECT_LT(seconds, 1);
    EXPECT_EQ(test::threadCount(), before);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_FALSE(BraskClient::ping(socketPath));
    // A second stop on a stopped server is harmless.
    server->stop();
}

TEST_F(BraskServerTest, StopWithoutStartLeavesTheFile) {
    // What lies at the path belongs to someone else (another app instance, for one).
    test::writeFile(socketPath, "x");
    // A server that never started removes nothing on stop.
    BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {})->stop();
    EXPECT_EQ(test::readFile(socketPath), "x");
    ::unlink(socketPath.c_str());
}

// Stop leaves the server able to bind and listen again.
TEST_F(BraskServerTest, CanStartAgainAfterStop) {
    auto server = BraskServer::create(socketPath, [](const AskRequest&, BraskServer::ReplyFunction) {});
    server->start();
    server->stop();
    server->start();
    EXPECT_TRUE(BraskClient::ping(socketPath));
    server->stop();
}

}  // namespace
}  // namespace brask
