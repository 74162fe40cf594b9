/*
 * The client is checked against a scripted peer that sends one fixed reply and records the lines
 * it received. The checks cover how replies map to an AskReply or a failure, how missing listeners
 * and silent listeners are told apart, what ping and control accept, and the socket helpers
 * underneath: line reading up to a limit, writing to a closed peer, and turning any wait into a
 * receive time-out.
 */
#include <cmath>
#include <limits>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "SocketTestSupport.h"
#include "ipc/BraskClient.h"
#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"

namespace brask {
namespace {

using test::sampleRequest;
using test::ScriptedServer;
using test::timed;
using Failure = BraskClient::Failure;
using Result = BraskClient::AskResult;

class BraskClientTest : public test::SocketTest {};

TEST_F(BraskClientTest, RepliesAreDecodedLeniently) {
    // One reply longer than the client's line limit, which must count as a bad reply rather than
    // be decoded.
    const std::string megabyte(SocketIO::kMaxLine + 10000, 'x');
    struct Case {
        std::string reply;
        Result expected;
    };
    std::vector<Case> cases{
        {"{\"decision\":\"allow\"}\n", AskReply{"allow", AskReply::Scope::once, std::nullopt}},
        {"{\"decision\":\"allow\",\"scope\":\"always\",\"timedOut\":true}\n",
         AskReply{"allow", AskReply::Scope::always, true}},
        {"{\"decision\":\"block\"}", AskReply{"block", AskReply::Scope::once, std::nullopt}},  // no newline
        {"{\"decision\":\"allow\"}\ntrailing garbage", AskReply{"allow", AskReply::Scope::once, std::nullopt}},
        {"", Failure::timedOut},
        {"not json\n", Failure::badReply},
        {"{\"scope\":\"once\"}\n", Failure::badReply},
        {"{\"decision\":1}\n", Failure::badReply},
        {megabyte, Failure::badReply},
    };
    for (const auto& c : cases) {
        ScriptedServer app(socketPath, c.reply);
        EXPECT_EQ(BraskClient::ask(sampleRequest(), socketPath, 5), c.expected) << c.reply.substr(0, 60);
        auto lines = app.received();
        ASSERT_EQ(lines.size(), 1u);
        // Each ask sends exactly one line, which decodes back as a request.
        EXPECT_EQ(AskRequest::fromJSON(*JSONFile::decode(lines[0]))->id.size(), 36u);
    }
}

TEST_F(BraskClientTest, NothingListeningCountsAsNotRunning) {
    test::writeFile(dir / "regular", "not a socket");
    // Binding and then closing leaves a socket file with no listener, which must also read as not
    // running.
    auto stale = SocketAddress::make(dir / "stale.sock");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, stale->get(), stale->length), 0);
    ::close(fd);
    for (const std::string& path : {socketPath, dir / "regular", dir / "stale.sock", std::string()}) {
        EXPECT_EQ(BraskClient::ask(sampleRequest(), path, 1), Result(Failure::notRunning)) << path;
        EXPECT_FALSE(BraskClient::ping(path)) << path;
        EXPECT_FALSE(BraskClient::control(json{{"type", "list"}}, path)) << path;
    }
}

TEST_F(BraskClientTest, SilenceTimesOutAfterTheWait) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = SocketAddress::make(socketPath);
    ASSERT_EQ(::bind(fd, address->get(), address->length), 0);
    ASSERT_EQ(::listen(fd, 4), 0);  // connections wait in the backlog and are never answered
    Result result;
    // The 0.4-second wait is honoured: not much sooner, and well before two seconds.
    double seconds = timed([&] { result = BraskClient::ask(sampleRequest(), socketPath, 0.4); });
    EXPECT_EQ(result, Result(Failure::timedOut));
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 2);
    // Ping uses its own wait of about a second, not the ask's 0.4 seconds.
    seconds = timed([&] { EXPECT_FALSE(BraskClient::ping(socketPath)); });
    EXPECT_GE(seconds, 0.9);
    ::close(fd);
    ::unlink(socketPath.c_str());
}

TEST_F(BraskClientTest, PingWantsExactlyPong) {
    // Ping is true only for the exact decision "pong"; other decisions, a different case, plain
    // text or silence are all false.
    for (std::string reply : {"{\"decision\":\"allow\"}\n", "{\"decision\":\"Pong\"}\n", "pong\n", ""}) {
        ScriptedServer app(socketPath, reply);
        EXPECT_FALSE(BraskClient::ping(socketPath)) << reply;
        // Each ping sends exactly one line with only the type key.
        EXPECT_EQ(app.received(), std::vector<std::string>{"{\"type\":\"ping\"}"});
    }
    // Other keys, even an invalid scope, do not stop a pong from counting.
    ScriptedServer app(socketPath, "{\"decision\":\"pong\",\"scope\":\"x\"}");
    EXPECT_TRUE(BraskClient::ping(socketPath));
}

TEST_F(BraskClientTest, ControlSendsUntypedJSONAndWantsAnObject) {
    {
        ScriptedServer app(socketPath, "{\"ok\":true}\n");
        auto answer = BraskClient::control(json{{"type", "resolve"}, {"id", "a/b"}}, socketPath);
        EXPECT_EQ(answer, (json{{"ok", true}}));
        // The control line has its keys sorted and "/" written as "\/".
        EXPECT_EQ(app.received(), std::vector<std::string>{"{\"id\":\"a\\/b\",\"type\":\"resolve\"}"});
    }
    // Control accepts only a JSON object as the answer; arrays, booleans, non-JSON text and
    // silence give nothing.
    for (std::string reply : {"[1]\n", "true\n", "nope\n", ""}) {
        ScriptedServer app(socketPath, reply);
        EXPECT_FALSE(BraskClient::control(json{{"type", "list"}}, socketPath)) << reply;
    }
    // A number JSON cannot hold is never sent; the connection is closed untouched.
    ScriptedServer app(socketPath, "{\"ok\":true}\n");
    EXPECT_FALSE(BraskClient::control(json{{"type", "list"}, {"n", std::nan("")}}, socketPath));
    EXPECT_FALSE(BraskClient::control(json{{"x", {1, std::numeric_limits<double>::infinity()}}}, socketPath));
}

TEST(SocketIO, ReadLineStopsAtNewlineEndOrLimit) {
    struct Case {
        std::string sent;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases{
        {"abc\ndef\n", "abc"}, {"abc", "abc"}, {"\n", ""}, {"", std::nullopt}, {"a\r\n", "a\r"},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        SocketIO::writeAll(pair[0], c.sent);
        ::shutdown(pair[0], SHUT_WR);
        EXPECT_EQ(SocketIO::readLine(pair[1], SocketIO::kMaxLine), c.expected) << c.sent;
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST(SocketIO, ReadLineOfMoreThanTheLimitIsCut) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string sent(SocketIO::kMaxLine + 50000, 'y');
    sent += "\n";
    // The writer runs on its own thread because the line is larger than the socket buffer and
    // would otherwise block.
    std::thread writer([&] { SocketIO::writeAll(pair[0], sent); });
    auto line = SocketIO::readLine(pair[1], SocketIO::kMaxLine);
    ::close(pair[1]);  // the writer's last write fails instead of waiting
    writer.join();
    ::close(pair[0]);
    ASSERT_TRUE(line);
    // Reading stops once the limit is passed, so the line may overshoot by less than one 4096-byte
    // read and holds no newline.
    EXPECT_GE(line->size(), SocketIO::kMaxLine);
    EXPECT_LT(line->size(), SocketIO::kMaxLine + 4096);
    EXPECT_EQ(line->find('\n'), std::string::npos);
}

TEST(SocketIO, WriteToAVanishedPeerFailsWithoutASignal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    // Without the no-signal write this would end the test program.
    EXPECT_FALSE(SocketIO::writeAll(pair[0], "hello\n"));
    ::close(pair[0]);
}

// The value set is read back with getsockopt. For example, 1.5 becomes 1 s and about 500000 µs;
// zero, negative, tiny or NaN waits become a small non-zero time-out; and huge or infinite waits
// become at least 10⁹ seconds instead of overflowing.
TEST(SocketIO, AnyWaitBecomesAUsableTimeout) {
    struct Case {
        double seconds;
        long minSeconds, maxSeconds;
        long minMicros, maxMicros;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases{
        {1.5, 1, 1, 490000, 510000},
        {10, 10, 10, 0, 10000},
        {0, 0, 0, 1, 20000},  // zero would mean no time-out at all
        {-3, 0, 0, 1, 20000},
        {1e-9, 0, 0, 1, 20000},
        {std::nan(""), 0, 0, 1, 20000},
        {1e300, 1000000000, std::numeric_limits<long>::max(), 0, 999999},
        {inf, 1000000000, std::numeric_limits<long>::max(), 0, 999999},
        {9.3e18, 1000000000, std::numeric_limits<long>::max(), 0, 999999},
    };
    for (const auto& c : cases) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        SocketIO::setRecvTimeout(fd, c.seconds);
        timeval value{};
        socklen_t length = sizeof value;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length), 0);
        ::close(fd);
        EXPECT_GE(value.tv_sec, c.minSeconds) << c.seconds;
        EXPECT_LE(value.tv_sec, c.maxSeconds) << c.seconds;
        EXPECT_GE(value.tv_usec, c.minMicros) << c.seconds;
        EXPECT_LE(value.tv_usec, c.maxMicros) << c.seconds;
    }
}

}  // namespace
}  // namespace brask
