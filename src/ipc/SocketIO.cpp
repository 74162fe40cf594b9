/*
 * Reads and writes the socket's one-line messages in two forms: a blocking one governed by the
 * socket's own time-outs, and a non-blocking one that sleeps on readiness until a single deadline.
 * Both readers feed each chunk through takeBytes, stop at the first newline or once `max` bytes
 * are held, and turn "nothing at all" into absence. Time-out values pass through timeoutValue,
 * which turns any double into a timeval the system accepts. encodeUntyped refuses non-finite
 * numbers before encoding, then escapes slashes.
 */
#include "ipc/SocketIO.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <vector>

#include "platform/Socket.h"

namespace brask::SocketIO {
namespace {

// Fits a time_t of any width and every system's time-out limit.
constexpr double kLongestWait = 2147483647.0;

// Walks the tree with an explicit stack rather than recursion, so a deeply nested message cannot
// exhaust the thread's stack. Only float values are checked, since integer kinds are always
// finite.
bool allNumbersFinite(const json& root) {
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>())) return false;
        if (value->is_structured())
            for (const auto& element : *value) pending.push_back(&element);
    }
    return true;
}

timeval timeoutValue(double seconds) {
    timeval value{};
    // Written as a negated comparison so that NaN, which fails every comparison, lands here too.
    if (!(seconds < kLongestWait)) {
        // Also catches infinity; NaN is handled below.
        value.tv_sec = std::isnan(seconds) ? 0 : static_cast<time_t>(kLongestWait);
        value.tv_usec = 0;
    } else if (seconds > 0) {
        // For example, 2.5 seconds gives tv_sec 2 and tv_usec 500000.
        double whole = std::trunc(seconds);
        value.tv_sec = static_cast<time_t>(whole);
        value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
        // The fraction is below one, but the product can round up to a full million; the clamp
        // keeps tv_usec below one second.
        if (value.tv_usec > 999999) value.tv_usec = 999999;
    }
    // Zero, negative and NaN inputs all arrive here as 0/0, and become one microsecond.
    if (value.tv_sec == 0 && value.tv_usec == 0) value.tv_usec = 1;
    return value;
}

// Appends what was read and tells whether the line is complete, cutting it at its newline.
bool takeBytes(std::string& collected, const char* bytes, size_t count) {
    // For example, with "ab" held and "c\nd" read, the search starts at 2, finds the newline at 3
    // and leaves "abc"; the "d" after it is dropped.
    size_t searchFrom = collected.size();
    collected.append(bytes, count);
    // Earlier bytes held no newline, so only the new ones need looking at.
    size_t newline = collected.find('\n', searchFrom);
    if (newline == std::string::npos) return false;
    collected.resize(newline);
    return true;
}

// A lone newline still yields a present empty string through takeBytes; only a stream that
// delivered no bytes at all gives absence.
std::optional<std::string> lineOrNothing(std::string collected) {
    if (collected.empty()) return std::nullopt;
    return collected;
}

}  // namespace

void setRecvTimeout(int socket, double seconds) {
    timeval value = timeoutValue(seconds);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

void setSendTimeout(int socket, double seconds) {
    timeval value = timeoutValue(seconds);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

std::optional<std::string> readLine(int socket, size_t max) {
    std::string collected;
    char buffer[4096];
    while (collected.size() < max) {
        ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        // A signal that arrives during a wait does not end the read.
        if (count < 0 && errno == EINTR) continue;
        // Zero is the end of the stream; a negative count is a read error or the SO_RCVTIMEO
        // time-out expiring.
        if (count <= 0) break;
        if (takeBytes(collected, buffer, static_cast<size_t>(count))) return collected;
    }
    return lineOrNothing(std::move(collected));
}

std::optional<std::string> readLine(int socket, size_t max, Deadline deadline) {
    std::string collected;
    char buffer[4096];
    while (collected.size() < max) {
        // MSG_DONTWAIT keeps each recv from blocking whatever the socket's mode, so all waiting
        // happens in waitUntil against the one deadline.
        ssize_t count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Any wait result other than ready (time-out or failure) ends the read with whatever
            // was gathered.
            if (platform::waitUntil(socket, false, deadline) != platform::WaitResult::ready) break;
            continue;
        }
        if (count <= 0) break;
        if (takeBytes(collected, buffer, static_cast<size_t>(count))) return collected;
    }
    return lineOrNothing(std::move(collected));
}

bool writeAll(int socket, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = platform::sendNoSignal(socket, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // A zero-byte send makes no progress; treating it as failure keeps the loop from spinning.
        if (count < 1) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

SendResult writeAll(int socket, std::string_view bytes, Deadline deadline) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = platform::sendNoSignal(socket, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto waited = platform::waitUntil(socket, true, deadline);
            // The time-out is reported apart from a failure, so a caller can tell a slow peer from
            // a broken one.
            if (waited == platform::WaitResult::timedOut) return SendResult::timedOut;
            if (waited == platform::WaitResult::failed) return SendResult::failed;
            continue;
        }
        if (count < 1) return SendResult::failed;
        written += static_cast<size_t>(count);
    }
    return SendResult::sent;
}

std::optional<std::string> encodeUntyped(const json& value) {
    if (!allNumbersFinite(value)) return std::nullopt;
    std::string text = JSONFile::encodeLine(value);
    // "/" can only stand inside strings in JSON text, so each one is escaped here.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // In compact JSON a '/' byte occurs only inside strings, and UTF-8 multibyte sequences
        // never contain that byte, so this touches nothing but string contents.
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace brask::SocketIO
