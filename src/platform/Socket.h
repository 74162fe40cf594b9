#pragma once
// The parts of local sockets that differ between operating systems: peer credentials,
// writes that never raise the broken-pipe signal, waits held to a deadline, connecting
// without blocking, the identity of a socket file, and naming a thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>

namespace brask::platform {

// A moment on the monotonic clock: waits are measured on it, so a change of the wall
// clock neither stretches nor cuts them.
using Deadline = std::chrono::steady_clock::time_point;

// The moment `seconds` from now. Waits too long for the clock are held at about 30 years,
// and zero, negative or not-a-number ones give now (one look, no waiting).
Deadline deadlineAfter(double seconds);

// The effective user id of the process at the other end of a connected Unix-domain
// socket; absent when the system cannot tell.
std::optional<uid_t> peerUserId(int socket);

// Sends bytes on a connected socket; a peer that has gone away gives an error (-1), never
// the broken-pipe signal. Returns what the system's send returns.
ssize_t sendNoSignal(int socket, const void* bytes, size_t length);

enum class WaitResult { ready, timedOut, failed };

// Waits until the socket can be read from (or written to), the deadline passes, or the
// wait fails. A signal that interrupts the wait resumes it with the time that is left.
WaitResult waitUntil(int socket, bool forWriting, Deadline deadline);

enum class ConnectResult { connected, refused, timedOut };

// Connects a socket opened with SOCK_NONBLOCK before the deadline. A listener whose queue
// of pending connections is full is tried again until the deadline (Linux refuses such a
// connect at once instead of letting it wait); nothing listening is refused at once.
ConnectResult connectBefore(int socket, const sockaddr* address, socklen_t length, Deadline deadline);

// Whether the entry at the path itself (links not followed) is a socket.
bool isSocketFile(const std::string& path);

// What tells one file from another that later takes its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry at the path itself (links not followed); absent when none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Names the calling thread for debuggers and process listings. The kernel keeps only the
// first 15 bytes, so a longer name is cut at a character boundary.
void setCurrentThreadName(std::string_view name);

}  // namespace brask::platform
