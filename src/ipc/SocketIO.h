#pragma once
// Reading and writing the one-line messages of the app's socket.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/JSONFile.h"
#include "platform/Socket.h"

namespace brask::SocketIO {

using Deadline = platform::Deadline;

// Every reader of the socket takes at most this much of a line.
inline constexpr size_t kMaxLine = 1024 * 1024;

// Sets how long each single read may wait. Waits of any size are accepted: one too long
// for the system is cut to about 68 years, and one too short to express (zero, negative
// or not a number) becomes the shortest wait, because a zero time-out means none at all.
void setRecvTimeout(int socket, double seconds);
// The same for each single write.
void setSendTimeout(int socket, double seconds);

// The bytes of one line without its newline, or absent when nothing arrived. Stops at
// the end of the stream, a read error or the time-out; a line without a newline is taken
// as it is. Once at least `max` bytes have arrived no further read is made.
std::optional<std::string> readLine(int socket, size_t max);
// The same on a non-blocking socket, with every wait held to one deadline for the whole
// line, so that a peer dripping bytes cannot stretch it. A signal does not end the wait.
std::optional<std::string> readLine(int socket, size_t max, Deadline deadline);

// Writes all bytes, each write starting where the previous one stopped; false at the
// first write that makes no progress. Never raises the broken-pipe signal.
bool writeAll(int socket, std::string_view bytes);

enum class SendResult { sent, failed, timedOut };
// The same on a non-blocking socket, giving up when the deadline passes before the peer
// has taken every byte.
SendResult writeAll(int socket, std::string_view bytes, Deadline deadline);

// The compact form of the untyped approval messages and their answers, with "/" escaped.
// Absent when the value holds a number JSON cannot write (not finite).
std::optional<std::string> encodeUntyped(const json& value);

}  // namespace brask::SocketIO
