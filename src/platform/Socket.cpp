#include "platform/Socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace brask::platform {
namespace {

using Clock = std::chrono::steady_clock;

// About 30 years: far beyond any wait the system asks for, and far from the clock's end.
constexpr double kLongestWait = 1e9;
// A full queue clears when the listener accepts; look again this often until the deadline.
constexpr auto kFullQueueRetry = std::chrono::milliseconds(10);

// Milliseconds left until the deadline, rounded up so that a wait never ends early, and
// held to what poll takes.
int millisecondsLeft(Deadline deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Deadline deadlineAfter(double seconds) {
    auto now = Clock::now();
    if (!(seconds > 0)) return now;
    seconds = std::min(seconds, kLongestWait);
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<uid_t> peerUserId(int socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    if (length != sizeof credentials) return std::nullopt;
    return credentials.uid;
}

ssize_t sendNoSignal(int socket, const void* bytes, size_t length) {
    return ::send(socket, bytes, length, MSG_NOSIGNAL);
}

WaitResult waitUntil(int socket, bool forWriting, Deadline deadline) {
    for (;;) {
        pollfd entry{socket, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) return WaitResult::ready;  // errors and hang-ups show in the next call
        if (ready == 0) {
            // poll may wake a little before a deadline it was given in whole milliseconds.
            if (Clock::now() >= deadline) return WaitResult::timedOut;
            continue;
        }
        if (errno != EINTR) return WaitResult::failed;
    }
}

ConnectResult connectBefore(int socket, const sockaddr* address, socklen_t length, Deadline deadline) {
    for (;;) {
        if (::connect(socket, address, length) == 0) return ConnectResult::connected;
        int error = errno;
        if (error == EINPROGRESS || error == EALREADY || error == EINTR) {
            // The connection completes on its own; its outcome is read once it has.
            if (waitUntil(socket, true, deadline) != WaitResult::ready) return ConnectResult::timedOut;
            int outcome = 0;
            socklen_t size = sizeof outcome;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &outcome, &size) != 0 || outcome != 0)
                return ConnectResult::refused;
            return ConnectResult::connected;
        }
        if (error == EISCONN) return ConnectResult::connected;
        if (error != EAGAIN) return ConnectResult::refused;
        auto now = Clock::now();
        if (now >= deadline) return ConnectResult::timedOut;
        std::this_thread::sleep_for(std::min<Clock::duration>(kFullQueueRetry, deadline - now));
    }
}

bool isSocketFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

void setCurrentThreadName(std::string_view name) {
    // 15 bytes plus the terminating zero is all the kernel takes.
    constexpr size_t kMaxBytes = 15;
    size_t cut = name.size() <= kMaxBytes ? name.size() : kMaxBytes;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string shortName(name.substr(0, cut));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

}  // namespace brask::platform
