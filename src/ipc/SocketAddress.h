#pragma once
// The address of the app's socket file.

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace brask::SocketAddress {

// The path field holds at most this many bytes, the terminating zero included. The app's
// side of the socket has no more room, so both ends keep the same limit.
inline constexpr size_t kPathCapacity = 104;

struct Address {
    sockaddr_un storage{};
    // The length given to connect and bind: the header and the whole path field.
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The address of the path, or absent when the path does not fit (more than 103 bytes),
// is empty, or holds a zero byte.
std::optional<Address> make(const std::string& path);

}  // namespace brask::SocketAddress
