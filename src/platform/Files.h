#pragma once
// File operations the installer needs beyond Platform.h: copies, renames, folder creation
// with the platform's error, and whole reads that say why they failed. Each returns 0 on
// success and the errno value otherwise.

#include <optional>
#include <string>
#include <sys/types.h>

namespace brask::platform {

// Copies the contents of a regular file (links at `from` are followed) into a new file at
// `to`, which must not exist yet; a link at `to` is never written through. The copy gets
// the permission bits of the original. A failed copy leaves nothing at `to`.
int copyFile(const std::string& from, const std::string& to);
// Renames in one step, replacing whatever file is at `to`.
int renamePath(const std::string& from, const std::string& to);
// Creates the folder and its missing parents. With a mode, the folders made get exactly
// that mode; without one, the default mode under the process's umask. Existing folders are
// left as they are. ENOTDIR when something other than a folder is in the way.
int makeFolders(const std::string& path, std::optional<mode_t> mode);
// Whole contents of a regular file (links followed); EISDIR or EINVAL for a folder or any
// other kind of file.
int readWholeFile(const std::string& path, std::string& out);

}  // namespace brask::platform
