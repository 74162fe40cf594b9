#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/FolderListing.h"

namespace brask::platform {
namespace {

// A process's stat and status files are a few hundred bytes; a much longer one is not
// what we expect to read.
constexpr size_t kEntryFileLimit = 16384;

std::string procPath(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// Up to `limit` bytes of a /proc file. These files report no size, so they are read until
// the end; absent when the file cannot be opened or read (the process is gone or its files
// are closed to us).
std::optional<std::string> readProcFile(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    bool ok = true;
    try {
        // The kernel hands these files out a page at a time at most, and fills every read
        // it can: a shorter read than asked has reached the end, so the hook's walk up five
        // processes does not pay a closing empty read for each file.
        char page[4096];
        while (out.size() < limit) {
            size_t asked = std::min(sizeof page, limit - out.size());
            ssize_t n = ::read(fd, page, asked);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            out.append(page, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < asked) break;
        }
    } catch (...) {
        ok = false;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

template <class Number> std::optional<Number> leadingNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

bool allDigits(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

// The real user id: the first of the four ids on the status file's "Uid:" line.
std::optional<uid_t> realUserIdOf(pid_t pid) {
    auto status = readProcFile(procPath(pid, "status"), kEntryFileLimit);
    if (!status) return std::nullopt;
    std::string_view text(*status);
    size_t at = text.find("\nUid:");
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + 5);
    while (!text.empty() && (text.front() == '\t' || text.front() == ' ')) text.remove_prefix(1);
    return leadingNumber<uid_t>(text);
}

}  // namespace

pid_t processId() { return ::getpid(); }
pid_t parentProcessId() { return ::getppid(); }

std::optional<pid_t> parentProcessIdOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto stat = readProcFile(procPath(pid, "stat"), kEntryFileLimit);
    if (!stat) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and ")" itself, so the fields
    // are counted from the last ")".
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
    auto parent = leadingNumber<pid_t>(rest.substr(3));
    if (!parent || *parent < 0) return std::nullopt;
    return parent;
}

std::optional<double> secondsSinceStart() {
    auto stat = readProcFile("/proc/self/stat", kEntryFileLimit);
    if (!stat) return std::nullopt;
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The start time is the 22nd field, the 20th after the name's closing ")".
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    for (int field = 0; field < 20; ++field) {
        size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(blank + 1);
    }
    auto ticks = leadingNumber<unsigned long long>(rest);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double sinceBoot = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return std::max(0.0, sinceBoot - static_cast<double>(*ticks) / static_cast<double>(perSecond));
}

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // Asked once: it costs a system call, and the hook may ask for five processes in a row.
    static const long limit = ::sysconf(_SC_ARG_MAX);
    if (limit <= 0) return std::nullopt;
    auto area = readProcFile(procPath(pid, "cmdline"), static_cast<size_t>(limit));
    if (!area) return std::nullopt;
    std::vector<std::string> args;
    std::string_view rest(*area);
    // Each argument ends with a NUL byte; a last one cut off by the limit ends with the data.
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        if (end == std::string_view::npos) end = rest.size();
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return args;
}

std::vector<pid_t> processesOfUser(uid_t uid) {
    std::vector<pid_t> pids;
    for (const auto& name : listDirectoryPrefix("/proc", SIZE_MAX)) {
        if (!allDigits(name)) continue;
        auto pid = leadingNumber<pid_t>(name);
        if (!pid) continue;
        if (realUserIdOf(*pid) == uid) pids.push_back(*pid);
    }
    return pids;
}

}  // namespace brask::platform
