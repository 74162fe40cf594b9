#include "ipc/BraskServer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "ipc/SocketAddress.h"
#include "ipc/SocketIO.h"
#include "model/Brand.h"
#include "model/Paths.h"
#include "platform/Platform.h"
#include "platform/Socket.h"

namespace brask {
namespace {

constexpr int kBacklog = 32;
constexpr double kReadWait = 5;
// How long past the request's own time-out the app may take to answer.
constexpr int64_t kAnswerGrace = 30;
constexpr std::string_view kPongLine = "{\"decision\":\"pong\"}\n";
// A failed accept that may clear (no descriptors, no memory) is retried after this pause.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// How long start waits for a listener already on the path whose queue is full.
constexpr double kProbeWait = 0.2;

// A counting semaphore whose wait takes any number of seconds without overflowing a clock.
class Semaphore {
public:
    void release() {
        {
            std::lock_guard guard(lock_);
            ++count_;
        }
        signal_.notify_one();
    }

    // Waits until released or until the seconds have passed; zero or less waits not at all.
    void waitFor(int64_t seconds) {
        std::unique_lock guard(lock_);
        // Waiting an hour at a time keeps every deadline close to now.
        constexpr int64_t kStep = 3600;
        while (count_ == 0 && seconds > 0) {
            int64_t step = seconds < kStep ? seconds : kStep;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(step);
            if (signal_.wait_until(guard, until, [this] { return count_ > 0; })) break;
            seconds -= step;
        }
        if (count_ > 0) --count_;
    }

private:
    std::mutex lock_;
    std::condition_variable signal_;
    uint64_t count_ = 0;
};

// Holds the first reply to one ask; later ones are dropped.
class ReplyBox {
public:
    void set(const AskReply& reply) {
        std::lock_guard guard(lock_);
        if (!value_) value_ = reply;
    }
    std::optional<AskReply> value() {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    std::mutex lock_;
    std::optional<AskReply> value_;
};

// What the reply function shares with its connection; it may outlive the connection.
struct AskState {
    Semaphore answered;
    ReplyBox box;
};

int64_t saturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

std::string errorText(int error) { return std::system_category().message(error); }

// Whether a server listens on the socket file at the path. A listener too busy to take
// another connection is alive as well.
bool someoneListens(const SocketAddress::Address& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    auto result = platform::connectBefore(probe, address.get(), address.length, platform::deadlineAfter(kProbeWait));
    ::close(probe);
    return result != platform::ConnectResult::refused;
}

}  // namespace

BraskServer::Error::Error(int code, std::optional<std::string> description)
    : code_(code), description_(std::move(description)) {
    message_ = std::string(domain) + " error " + std::to_string(code);
    if (description_) message_ += ": " + *description_;
}

std::string BraskServer::threadName() { return std::string(Brand::bundleID) + ".socket"; }

std::shared_ptr<BraskServer> BraskServer::create(std::string path, AskHandler handler) {
    return std::make_shared<BraskServer>(Passkey{}, std::move(path), std::move(handler));
}

BraskServer::BraskServer(Passkey, std::string path, AskHandler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

BraskServer::~BraskServer() {
    if (acceptThread_.joinable()) {
        // The accept thread itself may drop the last reference when its loop ends.
        if (acceptThread_.get_id() == std::this_thread::get_id()) acceptThread_.detach();
        else acceptThread_.join();
    }
    int fd = listenFD_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void BraskServer::start() {
    std::lock_guard lifecycle(lifecycleLock_);
    if (running_.load()) return;
    if (acceptThread_.joinable()) acceptThread_.join();  // a loop that ended on its own

    Paths::ensureSupport();
    // An empty path names no file at all: binding to it fails as for a missing folder.
    if (path_.empty()) throw Error(3, errorText(ENOENT));
    auto address = SocketAddress::make(path_);
    if (!address) throw Error(1, std::nullopt);
    // A socket left by an earlier run is ours to replace, but one that a running server
    // still listens on is not: removing it would cut that server off from every hook.
    // Anything else stays, and binding over it then fails.
    if (platform::isSocketFile(path_)) {
        if (someoneListens(*address)) throw Error(3, errorText(EADDRINUSE));
        platform::removeFile(path_);
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(2, std::nullopt);

    // The mask is process-wide, so it is narrowed only for the bind itself: the file is
    // never reachable by others, not even for a moment before the mode is set.
    mode_t previousMask = ::umask(077);
    int bound = ::bind(fd, address->get(), address->length);
    int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        ::close(fd);
        throw Error(3, errorText(bindError));
    }
    // Stop removes the file only while it is still this one.
    socketFile_ = platform::fileIdentity(path_);
    platform::setMode(path_, 0600);
    if (::listen(fd, kBacklog) != 0) {
        ::close(fd);
        throw Error(4, std::nullopt);
    }

    listenFD_.store(fd);
    running_.store(true);
    std::weak_ptr<BraskServer> weak = weak_from_this();
    try {
        acceptThread_ = std::thread([weak] {
            platform::setCurrentThreadName(threadName());
            if (auto self = weak.lock()) self->acceptLoop();
        });
    } catch (...) {
        running_.store(false);
        listenFD_.store(-1);
        ::close(fd);
        throw;
    }
}

void BraskServer::stop() {
    std::lock_guard lifecycle(lifecycleLock_);
    running_.store(false);
    int fd = listenFD_.load();
    // Shutting the listening socket down wakes an accept that is waiting. It is closed
    // only after the accept thread has ended, so the thread never meets a reused number.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (acceptThread_.joinable() && acceptThread_.get_id() != std::this_thread::get_id()) acceptThread_.join();
    if (fd >= 0) {
        ::close(fd);
        listenFD_.store(-1);
    }
    // Another server may have taken the path since (after this one was frozen, or when
    // this one never started because that one was running): its socket stays.
    if (socketFile_ && platform::fileIdentity(path_) == socketFile_) platform::removeFile(path_);
    socketFile_.reset();
}

void BraskServer::setControl(std::optional<ControlHandler> control) {
    std::lock_guard guard(controlLock_);
    control_ = std::move(control);
}

std::optional<BraskServer::ControlHandler> BraskServer::control() const {
    std::lock_guard guard(controlLock_);
    return control_;
}

void BraskServer::acceptLoop() {
    while (running_.load()) {
        int fd = listenFD_.load();
        if (fd < 0) return;
        int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            int error = errno;
            if (!running_.load()) return;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP) return;
            std::this_thread::sleep_for(kAcceptRetryPause);
            continue;
        }
        if (!running_.load()) {
            ::close(connection);
            return;
        }
        auto peer = platform::peerUserId(connection);
        if (!peer || *peer != platform::realUserId()) {
            ::close(connection);
            continue;
        }
        // Writes on the connection use the no-signal send, so a vanished peer never
        // raises the broken-pipe signal.
        try {
            std::thread(serve, connection, handler_, control()).detach();
        } catch (...) {
            ::close(connection);
            std::this_thread::sleep_for(kAcceptRetryPause);
        }
    }
}

void BraskServer::serve(int connection, const AskHandler& handler, const std::optional<ControlHandler>& control) {
    try {
        answer(connection, handler, control);
    } catch (...) {
        // Nothing that happens on one connection may end the app.
    }
    ::close(connection);
}

void BraskServer::answer(int connection, const AskHandler& handler, const std::optional<ControlHandler>& control) {
    SocketIO::setRecvTimeout(connection, kReadWait);
    // A peer that never reads would otherwise hold this thread in a long answer's write.
    SocketIO::setSendTimeout(connection, kReadWait);
    auto line = SocketIO::readLine(connection, SocketIO::kMaxLine);
    if (!line) return;
    auto message = JSONFile::decode(*line);
    if (message && message->is_object()) {
        auto type = message->find("type");
        if (type != message->end() && type->is_string()) {
            const auto& name = type->get_ref<const std::string&>();
            if (name == "ping") {
                SocketIO::writeAll(connection, kPongLine);
                return;
            }
            if (name == "list" || name == "resolve") {
                std::optional<std::string> text;
                try {
                    text = SocketIO::encodeUntyped(control ? (*control)(*message) : json{{"error", "unsupported"}});
                } catch (...) {
                    return;
                }
                if (text) SocketIO::writeAll(connection, *text + "\n");
                return;
            }
        }
    }

    auto request = message ? AskRequest::fromJSON(*message) : std::nullopt;
    if (!request) return;
    auto state = std::make_shared<AskState>();
    try {
        handler(*request, [state](const AskReply& reply) {
            state->box.set(reply);
            state->answered.release();
        });
    } catch (...) {
        // The handler may have passed the reply function on before it failed, so the wait
        // below still applies.
    }
    state->answered.waitFor(saturatingAdd(request->timeout, kAnswerGrace));
    auto reply = state->box.value();
    if (!reply) return;
    std::string text;
    try {
        text = JSONFile::encodeLine(reply->toJSON()) + "\n";
    } catch (...) {
        return;
    }
    SocketIO::writeAll(connection, text);
}

}  // namespace brask
