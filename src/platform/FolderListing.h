#pragma once
// A folder listing that stops early, for callers that only ever look at the first entries
// of folders that can be arbitrarily large.

#include <cstddef>
#include <string>
#include <vector>

namespace brask::platform {

// At most maxEntries names of the folder (without "." and ".."), in the order the system
// returns them; empty when the folder cannot be listed.
std::vector<std::string> listDirectoryPrefix(const std::string& path, size_t maxEntries);

}  // namespace brask::platform
