#include "platform/Socket.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace brask::platform {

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

bool isSocketFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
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
