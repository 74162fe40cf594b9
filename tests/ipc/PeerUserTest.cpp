// Both ends of the socket refuse a peer of another user. A second process under another
// user id needs root or the right to change user ids; without either the tests are skipped
// and say what was not covered.
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SocketTestSupport.h"
#include "ipc/BraskClient.h"
#include "ipc/BraskServer.h"
#include "ipc/SocketAddress.h"

namespace brask {
namespace {

// "nobody", or the id below it when the tests run as nobody themselves.
uid_t otherUser() { return ::getuid() == 65534 ? 65533 : 65534; }

// Becomes the other user; only calls that are safe in a child of a threaded process.
bool becomeOtherUser() {
    const uid_t other = otherUser();
    return ::setgroups(0, nullptr) == 0 && ::setgid(other) == 0 && ::setuid(other) == 0;
}

// Whether a child of this process can run as the other user: as root, or with the
// capabilities to change group and user ids without being root.
bool canRunAsOtherUser() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(becomeOtherUser() ? 0 : 1);
    if (child < 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PeerUserTest : public test::SocketTest {
protected:
    void SetUp() override {
        test::SocketTest::SetUp();
        if (!canRunAsOtherUser())
            GTEST_SKIP() << "not covered: no process can run here under another user id (the tests run as uid "
                         << ::geteuid() << ", neither root nor allowed to change user ids), so neither the server's "
                         << "refusal of a client of another user nor the client's refusal of a server of another "
                         << "user is tested; only peers of the same user are";
    }
};

// Waits for a child, killing it when it takes too long; its exit status or -1.
int finish(pid_t child, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

TEST_F(PeerUserTest, ServerClosesOnAClientOfAnotherUser) {
    std::atomic<int> asks{0};
    auto server = BraskServer::create(socketPath, [&](const AskRequest&, BraskServer::ReplyFunction reply) {
        ++asks;
        reply(AskReply{"allow", AskReply::Scope::once, std::nullopt});
    });
    server->start();
    // Let the other user reach the socket at all, so that only the server's check stands.
    ::chmod(dir.path().c_str(), 0711);
    ::chmod(socketPath.c_str(), 0666);

    auto address = *SocketAddress::make(socketPath);
    const std::string lines[] = {"{\"type\":\"ping\"}\n", JSONFile::encodeLine(test::sampleRequest().toJSON()) + "\n",
                                 "{\"type\":\"list\"}\n"};
    pid_t child = ::fork();
    if (child == 0) {
        if (!becomeOtherUser()) ::_exit(20);
        for (const auto& line : lines) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, address.get(), address.length) != 0) ::_exit(21);
            // The server may close before the line is even sent; either way no byte comes
            // back: end of stream or a reset.
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            char byte;
            if (::recv(fd, &byte, 1, 0) > 0) ::_exit(23);
            ::close(fd);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(finish(child, 10), 0);
    EXPECT_EQ(asks.load(), 0);
    // The same connections from this user are served.
    EXPECT_TRUE(BraskClient::ping(socketPath));
    EXPECT_EQ(asks.load(), 0);
    server->stop();
}

TEST_F(PeerUserTest, ClientTreatsAServerOfAnotherUserAsNotRunning) {
    ::chmod(dir.path().c_str(), 0777);
    auto address = *SocketAddress::make(socketPath);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (!becomeOtherUser()) ::_exit(20);
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, address.get(), address.length) != 0 || ::listen(listener, 8) != 0)
            ::_exit(21);
        ::chmod(socketPath.c_str(), 0666);
        if (::write(ready[1], "r", 1) != 1) ::_exit(22);
        // Answers anything with something every client call would take.
        static const char reply[] = "{\"decision\":\"pong\",\"ok\":true}\n";
        for (int served = 0; served < 3; ++served) {
            int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) ::_exit(23);
            char buffer[65536];
            for (ssize_t n; (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
                if (::memchr(buffer, '\n', static_cast<size_t>(n))) break;
            ::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(connection);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    bool listening = ::poll(&wait, 1, 5000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
        struct stat st;
        ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, otherUser());
        EXPECT_EQ(BraskClient::ask(test::sampleRequest(), socketPath, 5),
                  BraskClient::AskResult(BraskClient::Failure::notRunning));
        EXPECT_FALSE(BraskClient::ping(socketPath));
        EXPECT_FALSE(BraskClient::control(json{{"type", "list"}}, socketPath));
    }
    EXPECT_EQ(finish(child, 10), 0);
    EXPECT_TRUE(listening);
    ::unlink(socketPath.c_str());
}

}  // namespace
}  // namespace brask
