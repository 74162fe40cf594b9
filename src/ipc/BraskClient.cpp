#include "ipc/BraskClient.h"

#include <algorithm>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"
#include "platform/Platform.h"
#include "platform/Socket.h"

namespace brask::BraskClient {
namespace {

constexpr std::string_view kPingLine = "{\"type\":\"ping\"}\n";
constexpr double kPingWait = 1;
constexpr double kControlWait = 3;
// The longest any call waits to reach the app: a listener that takes longer is frozen or
// overwhelmed, and for the caller that is no app at all.
constexpr double kConnectWait = 1;

// A connected socket, closed when it goes. Every wait of one exchange (connecting,
// sending, receiving) is held to the one deadline the call was given.
class Connection {
public:
    explicit Connection(SocketIO::Deadline deadline) : deadline_(deadline) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the app's socket. A socket of another user counts as no app at all: a
    // path moved into a shared folder must not let someone else answer for the user.
    bool open(const std::string& path) {
        auto address = SocketAddress::make(path);
        if (!address) return false;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) return false;
        auto connectBy = std::min(deadline_, platform::deadlineAfter(kConnectWait));
        if (platform::connectBefore(fd_, address->get(), address->length, connectBy) !=
            platform::ConnectResult::connected)
            return false;
        auto owner = platform::peerUserId(fd_);
        return owner && *owner == platform::realUserId();
    }

    SocketIO::SendResult send(std::string_view line) { return SocketIO::writeAll(fd_, line, deadline_); }

    std::optional<std::string> receive() { return SocketIO::readLine(fd_, SocketIO::kMaxLine, deadline_); }

private:
    SocketIO::Deadline deadline_;
    int fd_ = -1;
};

std::optional<json> decodeLine(const std::string& line) { return JSONFile::decode(line); }

}  // namespace

AskResult ask(const AskRequest& request, const std::string& socketPath, double wait) {
    Connection connection(platform::deadlineAfter(wait));
    if (!connection.open(socketPath)) return Failure::notRunning;
    std::string line;
    try {
        // A line longer than the app reads could never be answered, so the request is cut
        // to fit and the user still gets the question.
        line = request.line(SocketIO::kMaxLine);
    } catch (...) {
        return Failure::badReply;
    }
    switch (connection.send(line)) {
        case SocketIO::SendResult::sent: break;
        case SocketIO::SendResult::failed: return Failure::notRunning;
        // The app took the connection but not the question in the time given: no answer
        // in time, as when it takes the question and never answers.
        case SocketIO::SendResult::timedOut: return Failure::timedOut;
    }
    auto answer = connection.receive();
    if (!answer) return Failure::timedOut;
    auto value = decodeLine(*answer);
    if (!value) return Failure::badReply;
    auto reply = AskReply::fromJSON(*value);
    if (!reply) return Failure::badReply;
    return *reply;
}

bool ping(const std::string& socketPath) {
    Connection connection(platform::deadlineAfter(kPingWait));
    if (!connection.open(socketPath) || connection.send(kPingLine) != SocketIO::SendResult::sent) return false;
    auto answer = connection.receive();
    if (!answer) return false;
    auto value = decodeLine(*answer);
    if (!value) return false;
    auto reply = AskReply::fromJSON(*value);
    return reply && reply->decision == "pong";
}

std::optional<json> control(const json& message, const std::string& socketPath) {
    Connection connection(platform::deadlineAfter(kControlWait));
    if (!connection.open(socketPath)) return std::nullopt;
    std::optional<std::string> text;
    try {
        text = SocketIO::encodeUntyped(message);
    } catch (...) {
        return std::nullopt;
    }
    if (!text || connection.send(*text + "\n") != SocketIO::SendResult::sent) return std::nullopt;
    auto answer = connection.receive();
    if (!answer) return std::nullopt;
    auto value = decodeLine(*answer);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace brask::BraskClient
