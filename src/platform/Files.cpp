#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brask::platform {
namespace {

// Closes the descriptor when the scope ends.
struct Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

int readAll(int fd, std::string& out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

int writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Streams one descriptor into the other.
int pump(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (int error = writeAll(to, buffer, static_cast<size_t>(n))) return error;
    }
}

FileStamp stampFrom(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// The bytes into a descriptor from its start, then fsync.
int fill(int fd, std::string_view bytes) {
    if (int error = writeAll(fd, bytes.data(), bytes.size())) return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Opens a regular file for reading (links followed) and takes its status; EISDIR or EINVAL
// for a folder or any other kind of file.
int openRegular(const std::string& path, Descriptor& fd, struct stat& st) {
    fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd.fd < 0) return errno;
    if (::fstat(fd.fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return 0;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return parent;
}

}  // namespace

int copyFile(const std::string& from, const std::string& to) {
    Descriptor source(-1);
    struct stat st;
    if (int error = openRegular(from, source, st)) return error;
    const mode_t bits = st.st_mode & 07777;
    // Private while it is being filled; the original's bits are set once it is whole.
    Descriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.fd < 0) return errno;
    int error = pump(source.fd, target.fd);
    if (error == 0 && ::fchmod(target.fd, bits) != 0) error = errno;
    if (error == 0 && ::fsync(target.fd) != 0) error = errno;
    if (error != 0) ::unlink(to.c_str());
    return error;
}

int renamePath(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int makeFolders(const std::string& path, std::optional<mode_t> mode) {
    if (path.empty()) return ENOENT;
    // Walking up a name of many thousand parts one call per part would exhaust the stack
    // before any folder of that name could be made.
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    std::string parent = parentOf(path);
    if (!parent.empty() && parent != path && parent != "/") {
        if (int error = makeFolders(parent, mode)) return error;
    }
    if (::mkdir(path.c_str(), mode.value_or(0777)) != 0) {
        int error = errno;
        if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return error;
    }
    // mkdir is subject to the umask; a caller that names a mode wants exactly that mode.
    if (mode) ::chmod(path.c_str(), *mode);
    return 0;
}

int readWholeFile(const std::string& path, std::string& out) {
    Descriptor fd(-1);
    struct stat st;
    if (int error = openRegular(path, fd, st)) return error;
    out.clear();
    try {
        if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
        return readAll(fd.fd, out);
    } catch (const std::exception&) {
        return ENOMEM;
    }
}

int readSnapshot(const std::string& path, FileSnapshot& out) {
    Descriptor fd(-1);
    struct stat before;
    if (int error = openRegular(path, fd, before)) return error;
    out.bytes.clear();
    try {
        if (before.st_size > 0) out.bytes.reserve(static_cast<size_t>(before.st_size));
        if (int error = readAll(fd.fd, out.bytes)) return error;
    } catch (const std::exception&) {
        return ENOMEM;
    }
    struct stat after;
    if (::fstat(fd.fd, &after) != 0) return errno;
    out.stamp = stampFrom(after);
    if (!(stampFrom(before) == out.stamp) || out.bytes.size() != static_cast<size_t>(after.st_size)) return EAGAIN;
    out.mode = after.st_mode & 07777;
    out.owner = after.st_uid;
    out.group = after.st_gid;
    out.links = static_cast<uint64_t>(after.st_nlink);
    return 0;
}

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampFrom(st);
}

int replaceFile(const std::string& path, std::string_view bytes, mode_t mode, std::optional<FileOwner> owner,
                bool replace) {
    std::string parent = parentOf(path);
    std::string temporary = (parent.empty() ? "." : parent) + "/.kestro-tmp-XXXXXX";
    int error = 0;
    {
        Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (fd.fd < 0) return errno;
        // The owner first: a change of owner clears the set-user and set-group bits.
        if (owner && ::fchown(fd.fd, owner->owner, owner->group) != 0) {
            // Not ours to give away: the file stays the process's own.
        }
        if (::fchmod(fd.fd, mode) != 0) error = errno;
        if (error == 0) error = fill(fd.fd, bytes);
    }
    if (error == 0) {
        // link() never replaces: a file that appeared at the path meanwhile stays.
        int rc = replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
        if (rc != 0) error = errno;
    }
    if (error != 0 || !replace) ::unlink(temporary.c_str());
    return error;
}

int overwriteFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) return errno;
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (int error = writeAll(fd.fd, bytes.data(), bytes.size())) return error;
    if (::ftruncate(fd.fd, static_cast<off_t>(bytes.size())) != 0) return errno;
    return ::fsync(fd.fd) == 0 ? 0 : errno;
}

int writeNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
    // Private while it is being filled.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0) return errno;
    int error = fill(fd.fd, bytes);
    if (error == 0 && ::fchmod(fd.fd, mode) != 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

}  // namespace brask::platform
