#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <fcntl.h>
#include <nss.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include "platform/Files.h"
#include "platform/FolderListing.h"

#ifndef KESTRO_VERSION
#define KESTRO_VERSION ""
#endif
#ifndef KESTRO_BUILD
#define KESTRO_BUILD ""
#endif

namespace brask::platform {
namespace {

constexpr size_t kPathBufferSize = 1025;

std::optional<FileStatus> toStatus(int rc, const struct stat& st) {
    if (rc != 0) return std::nullopt;
    FileStatus s;
    s.isRegular = S_ISREG(st.st_mode);
    s.isDirectory = S_ISDIR(st.st_mode);
    s.isSymlink = S_ISLNK(st.st_mode);
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.size = static_cast<int64_t>(st.st_size);
    return s;
}

// Reads from an open descriptor to its end.
bool readAll(int fd, std::string& out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Opens a regular file for reading; -1 for anything else.
int openRegular(const std::string& path, struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeFully(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string dirName(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

CalendarTime fromTm(const std::tm& tm, Date date) {
    CalendarTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count() % 1000;
    c.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return c;
}

time_t wholeSeconds(Date date) {
    return static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
}

}  // namespace

namespace {

constexpr const char* kPasswdFile = "/etc/passwd";
constexpr uint64_t kPasswdFileLimit = 16u << 20;

// Asked for by the hook at its start, and carried out just before the first account is
// looked up: setting the services up reads their configuration file, and most calls look no
// account up at all.
std::atomic<bool> accountsInFilesOnly{false};

void configureAccountLookups() {
    if (!accountsInFilesOnly.load(std::memory_order_acquire)) return;
    static std::once_flag once;
    std::call_once(once, [] {
        ::__nss_configure_lookup("passwd", "files");
        ::__nss_configure_lookup("group", "files");
    });
}

// Looks up one entry of the system's user database, growing the buffer as the library asks.
template <class Lookup> std::optional<std::string> userEntry(Lookup lookup, char* passwd::*field) {
    configureAccountLookups();
    struct passwd pw;
    struct passwd* result = nullptr;
    std::string buffer(1024, '\0');
    while (true) {
        int rc = lookup(&pw, buffer, &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        const char* value = result ? pw.*field : nullptr;
        if (rc != 0 || value == nullptr || value[0] == '\0') return std::nullopt;
        return std::string(value);
    }
}

// "name:password:uid:gid:comment:home:shell"; compatibility lines ("+", "-") and lines of
// another shape are no accounts.
std::optional<PasswdAccount> parsePasswdLine(std::string_view line) {
    std::string_view fields[7];
    size_t count = 0;
    while (count < 7) {
        size_t colon = line.find(':');
        fields[count++] = line.substr(0, colon);
        if (colon == std::string_view::npos) break;
        line.remove_prefix(colon + 1);
    }
    if (count < 7 || fields[0].empty() || fields[0][0] == '+' || fields[0][0] == '-') return std::nullopt;
    uid_t uid = 0;
    auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), uid);
    if (error != std::errc() || end != fields[2].data() + fields[2].size() || fields[2].empty()) return std::nullopt;
    return PasswdAccount{std::string(fields[0]), uid, std::string(fields[5])};
}

template <class Matches> std::optional<PasswdAccount> findPasswdAccount(std::string_view text, Matches matches) {
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto account = parsePasswdLine(line);
        if (account && matches(*account)) return account;
    }
    return std::nullopt;
}

// What the name services found, else the field that `field` takes from the lines of
// /etc/passwd; an empty field counts as none.
template <class Field> std::optional<std::string> orFromPasswdFile(std::optional<std::string> found, Field field) {
    if (found) return found;
    auto text = readSmallFile(kPasswdFile, kPasswdFileLimit);
    if (!text) return std::nullopt;
    std::string value = field(std::string_view(*text));
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PasswdAccount> passwdAccountById(std::string_view passwdText, uid_t uid) {
    return findPasswdAccount(passwdText, [uid](const PasswdAccount& a) { return a.uid == uid; });
}

std::optional<PasswdAccount> passwdAccountByName(std::string_view passwdText, std::string_view name) {
    return findPasswdAccount(passwdText, [name](const PasswdAccount& a) { return a.name == name; });
}

void lookUpAccountsInFilesOnly() { accountsInFilesOnly.store(true, std::memory_order_release); }

std::optional<std::string> userDatabaseName() {
    const uid_t uid = ::getuid();
    auto found = userEntry([uid](passwd* pw, std::string& buffer, passwd** result) {
        return ::getpwuid_r(uid, pw, buffer.data(), buffer.size(), result);
    }, &passwd::pw_name);
    return orFromPasswdFile(std::move(found), [uid](std::string_view text) {
        auto account = passwdAccountById(text, uid);
        return account ? account->name : std::string();
    });
}

std::optional<std::string> userHome(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    auto found = userEntry([&](passwd* pw, std::string& buffer, passwd** result) {
        return ::getpwnam_r(name.c_str(), pw, buffer.data(), buffer.size(), result);
    }, &passwd::pw_dir);
    return orFromPasswdFile(std::move(found), [&name](std::string_view text) {
        auto account = passwdAccountByName(text, name);
        return account ? account->home : std::string();
    });
}

std::optional<std::string> userDatabaseHome() {
    const uid_t uid = ::getuid();
    auto found = userEntry([uid](passwd* pw, std::string& buffer, passwd** result) {
        return ::getpwuid_r(uid, pw, buffer.data(), buffer.size(), result);
    }, &passwd::pw_dir);
    return orFromPasswdFile(std::move(found), [uid](std::string_view text) {
        auto account = passwdAccountById(text, uid);
        return account ? account->home : std::string();
    });
}

std::string fallbackHome() {
    // Without a user database entry there is no home folder of our own to name; the root
    // folder keeps every path absolute.
    return "/";
}

uid_t realUserId() { return ::getuid(); }
uid_t effectiveUserId() { return ::geteuid(); }

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return buffer;
}

const char* getEnvText(const char* name) { return ::getenv(name); }

std::optional<std::string> getEnv(const char* name) {
    const char* value = ::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<FileStatus> statPath(const std::string& path) {
    struct stat st;
    return toStatus(::stat(path.c_str(), &st), st);
}

std::optional<FileStatus> lstatPath(const std::string& path) {
    struct stat st;
    return toStatus(::lstat(path.c_str(), &st), st);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> canonicalPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    if (result.size() >= kPathBufferSize) return std::nullopt;
    return result;
}

std::optional<std::string> readLink(const std::string& path, size_t maxBytes) {
    std::string buffer(maxBytes, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool makeDirectories(const std::string& path, mode_t mode) { return makeFolders(path, mode) == 0; }

bool setMode(const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> listDirectory(const std::string& path) { return listDirectoryPrefix(path, SIZE_MAX); }

std::optional<std::string> readFile(const std::string& path) { return readFileFrom(path, 0); }

std::optional<std::string> readSmallFile(const std::string& path, uint64_t maxBytes) {
    struct stat st;
    int fd = openRegular(path, st);
    if (fd < 0) return std::nullopt;
    std::string out;
    bool ok = static_cast<uint64_t>(st.st_size) <= maxBytes && readAll(fd, out) && out.size() <= maxBytes;
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> readFileFrom(const std::string& path, uint64_t offset) {
    struct stat st;
    int fd = openRegular(path, st);
    if (fd < 0) return std::nullopt;
    std::string out;
    if (offset > 0) {
        if (offset >= static_cast<uint64_t>(st.st_size)) {
            ::close(fd);
            return out;
        }
        if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            ::close(fd);
            return std::nullopt;
        }
    }
    bool ok = false;
    try {
        if (offset == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
        ok = readAll(fd, out);
    } catch (const std::exception&) {
        // A file larger than the memory we can get is as unreadable as a missing one.
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return out;
}

int writeFileAtomically(const std::string& path, std::string_view bytes) {
    std::string tmpl = dirName(path) + "/.kestro-tmp-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (!writeFully(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(tmpl.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(tmpl.c_str());
    return error;
}

// The size of a regular file at a moment when no write to it was under way; 0 for anything
// else. A buffered write holds the file's lock while it copies its bytes, and on the usual
// Linux file systems (ext4, tmpfs, btrfs) the search for a hole takes that lock too, so it
// waits for such a write to end; the first hole after the old end is the end of the file.
// Elsewhere the search answers at once, with the current size.
off_t settledSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    off_t end = ::lseek(fd, st.st_size - 1, SEEK_HOLE);
    return end > 0 ? end : st.st_size;
}

// Whether the file ends inside a line: one cut short earlier (a full disk, a size limit).
// A write still under way elsewhere can look the same where the size cannot be read
// settled; ending the line then costs only an empty line, which readers skip.
bool endsInABrokenLine(int fd) {
    off_t size = settledSize(fd);
    if (size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

bool appendLine(const std::string& path, std::string_view line, mode_t mode) {
    // O_NONBLOCK: a FIFO planted at the path must not hold the caller forever waiting for a
    // reader. It changes nothing for regular files. Reading is needed only for the look at
    // the last byte; a file that may be written but not read is appended to without it.
    constexpr int kFlags = O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | kFlags, mode);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, mode);
    if (fd < 0) return false;

    // The new line must not be glued onto a broken one. The feed that ends the broken line
    // goes in the same single write as the new line, so appenders never tear each other's
    // lines: at worst two of them both end the broken line, leaving an empty line between
    // theirs.
    std::string_view bytes = line;
    std::string ended;
    if (endsInABrokenLine(fd)) {
        ended.reserve(line.size() + 1);
        ended += '\n';
        ended += line;
        bytes = ended;
    }

    bool ok = false;
    for (;;) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n == static_cast<ssize_t>(bytes.size());
        break;
    }
    ::close(fd);
    return ok;
}

std::string systemTempDirectory() { return "/tmp"; }

Date now() { return std::chrono::time_point_cast<std::chrono::microseconds>(Clock::now()); }

CalendarTime utcCalendar(Date date) {
    time_t t = wholeSeconds(date);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fromTm(tm, date);
}

CalendarTime localCalendar(Date date) {
    time_t t = wholeSeconds(date);
    // localtime_r reads TZ only once per process; tzset makes a changed TZ count at once.
    ::tzset();
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return fromTm(tm, date);
}

std::optional<Date> fromUTCCalendar(const CalendarTime& c) {
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 || c.hour > 23 ||
        c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    time_t t = ::timegm(&tm);
    return Date(std::chrono::seconds(t));
}

std::string randomUUID() {
    uuid_t id;
    ::uuid_generate_random(id);
    char text[37];
    ::uuid_unparse_upper(id, text);
    return text;
}

std::optional<std::string> programVersion() {
    std::string v = KESTRO_VERSION;
    if (v.empty()) return std::nullopt;
    return v;
}

std::optional<std::string> programBuild() {
    std::string b = KESTRO_BUILD;
    if (b.empty()) return std::nullopt;
    return b;
}

}  // namespace brask::platform
