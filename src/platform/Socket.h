#pragma once
// The parts of local sockets that differ between operating systems: peer credentials,
// writes that never raise the broken-pipe signal, and naming a thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brask::platform {

// The effective user id of the process at the other end of a connected Unix-domain
// socket; absent when the system cannot tell.
std::optional<uid_t> peerUserId(int socket);

// Sends bytes on a connected socket; a peer that has gone away gives an error (-1), never
// the broken-pipe signal. Returns what the system's send returns.
ssize_t sendNoSignal(int socket, const void* bytes, size_t length);

// Whether the entry at the path itself (links not followed) is a socket.
bool isSocketFile(const std::string& path);

// Names the calling thread for debuggers and process listings. The kernel keeps only the
// first 15 bytes, so a longer name is cut at a character boundary.
void setCurrentThreadName(std::string_view name);

}  // namespace brask::platform
