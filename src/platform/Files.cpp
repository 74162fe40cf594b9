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
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (source.fd < 0) return errno;
    struct stat st;
    if (::fstat(source.fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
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
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.fd < 0) return errno;
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    out.clear();
    try {
        if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
        return readAll(fd.fd, out);
    } catch (const std::exception&) {
        return ENOMEM;
    }
}

}  // namespace brask::platform
