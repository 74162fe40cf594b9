#include "ipc/SocketAddress.h"

#include <cstddef>
#include <cstring>

namespace brask::SocketAddress {

static_assert(sizeof(sockaddr_un::sun_path) >= kPathCapacity);

std::optional<Address> make(const std::string& path) {
    // An empty path would name an abstract socket on Linux, and a zero byte would cut the
    // path short: either way the address would not be the file the caller named.
    if (path.empty() || path.size() + 1 > kPathCapacity || path.find('\0') != std::string::npos)
        return std::nullopt;
    Address address;
    address.storage.sun_family = AF_UNIX;
    std::memcpy(address.storage.sun_path, path.data(), path.size());
    address.storage.sun_path[path.size()] = '\0';
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + kPathCapacity);
    return address;
}

}  // namespace brask::SocketAddress
