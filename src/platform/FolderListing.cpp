/*
 * Reads a folder's names one by one and stops once maxEntries are kept, so a huge folder costs
 * only its first names.
 */
#include "platform/FolderListing.h"

#include <dirent.h>

namespace brask::platform {

std::vector<std::string> listDirectoryPrefix(const std::string& path, size_t maxEntries) {
    std::vector<std::string> names;
    if (maxEntries == 0) return names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
        // Checked after the push, so no name is read past the last one kept; "." and ".." are
        // skipped and do not count.
        if (names.size() >= maxEntries) break;
    }
    ::closedir(dir);
    return names;
}

}  // namespace brask::platform
