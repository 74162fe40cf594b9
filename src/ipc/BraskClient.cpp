#include "ipc/BraskClient.h"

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

// A connected socket, closed when it goes.
class Connection {
public:
    Connection() = default;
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
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (::connect(fd_, address->get(), address->length) != 0) return false;
        auto owner = platform::peerUserId(fd_);
        return owner && *owner == platform::realUserId();
    }

    bool send(std::string_view line) { return SocketIO::writeAll(fd_, line); }

    std::optional<std::string> receive(double wait) {
        SocketIO::setRecvTimeout(fd_, wait);
        return SocketIO::readLine(fd_, SocketIO::kMaxLine);
    }

private:
    int fd_ = -1;
};

std::optional<json> decodeLine(const std::string& line) { return JSONFile::decode(line); }

}  // namespace

AskResult ask(const AskRequest& request, const std::string& socketPath, double wait) {
    Connection connection;
    if (!connection.open(socketPath)) return Failure::notRunning;
    std::string line;
    try {
        line = JSONFile::encodeLine(request.toJSON()) + "\n";
    } catch (...) {
        return Failure::badReply;
    }
    if (!connection.send(line)) return Failure::notRunning;
    auto answer = connection.receive(wait);
    if (!answer) return Failure::timedOut;
    auto value = decodeLine(*answer);
    if (!value) return Failure::badReply;
    auto reply = AskReply::fromJSON(*value);
    if (!reply) return Failure::badReply;
    return *reply;
}

bool ping(const std::string& socketPath) {
    Connection connection;
    if (!connection.open(socketPath) || !connection.send(kPingLine)) return false;
    auto answer = connection.receive(kPingWait);
    if (!answer) return false;
    auto value = decodeLine(*answer);
    if (!value) return false;
    auto reply = AskReply::fromJSON(*value);
    return reply && reply->decision == "pong";
}

std::optional<json> control(const json& message, const std::string& socketPath) {
    Connection connection;
    if (!connection.open(socketPath)) return std::nullopt;
    std::optional<std::string> text;
    try {
        text = SocketIO::encodeUntyped(message);
    } catch (...) {
        return std::nullopt;
    }
    if (!text || !connection.send(*text + "\n")) return std::nullopt;
    auto answer = connection.receive(kControlWait);
    if (!answer) return std::nullopt;
    auto value = decodeLine(*answer);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

}  // namespace brask::BraskClient
