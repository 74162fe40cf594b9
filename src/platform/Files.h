#pragma once
// File operations the installer needs beyond Platform.h: copies, renames, folder creation
// with the platform's error, and whole reads that say why they failed. Each returns 0 on
// success and the errno value otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// What tells one state of a file from the next: a rewrite in place changes the size or the
// modification time, a replacement the device or the inode.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// A regular file's bytes with the status of the file they were read from.
struct FileSnapshot {
    std::string bytes;
    FileStamp stamp;
    mode_t mode = 0;  // permission bits only
    uid_t owner = 0;
    gid_t group = 0;
    uint64_t links = 0;
};

// Reads a regular file whole (links followed). EAGAIN when the file changed while it was
// being read; EISDIR or EINVAL for a folder or any other kind of file.
int readSnapshot(const std::string& path, FileSnapshot& out);
// The stamp of the file at the path, links followed; absent when there is none.
std::optional<FileStamp> stampOf(const std::string& path);

struct FileOwner {
    uid_t owner = 0;
    gid_t group = 0;
};
// Writes the bytes into a new file beside the path, with exactly this mode and, where the
// process may set them, this owner and group, then puts it at the path in one step. With
// `replace` the file at the path is replaced; without, the file is put there only when
// nothing is there (EEXIST otherwise). On failure nothing is left behind.
int replaceFile(const std::string& path, std::string_view bytes, mode_t mode, std::optional<FileOwner> owner,
                bool replace);
// Rewrites an existing regular file's contents in place, so that every hard link to it sees
// them; the file keeps its inode, owner and mode.
int overwriteFile(const std::string& path, std::string_view bytes);
// Writes a new file with this mode; fails when anything, a link too, is at the path. A
// failed write leaves nothing at the path.
int writeNewFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace brask::platform
