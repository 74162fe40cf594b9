#pragma once
// Everything Kestro needs from the operating system, in one place. Nothing above this
// folder knows which operating system it runs on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brask::platform {

using Clock = std::chrono::system_clock;
// Microseconds: nanosecond time points end in the year 2262, and dates in files may lie further out.
using Date = std::chrono::time_point<Clock, std::chrono::microseconds>;

// ---- Users and processes -------------------------------------------------------------

// For a program linked statically (the hook): accounts are looked up in the system's own
// files only. Any other name service is a module built for the shared C library, which such
// a program loads beside its own copy; systemd's crashes the program when asked for a name
// it does not know, and one «~nosuchuser» on a line would end the hook unanswered. Takes
// effect at the first lookup; call it before any.
void lookUpAccountsInFilesOnly();
// Home directory of the real user id's entry in the user database, if it names one.
std::optional<std::string> userDatabaseHome();
// Home directory and login name of the real user id's entry, and the home directory of the
// entry with this login name ("~name" in a shell); absent when the database has none.
std::optional<std::string> userDatabaseName();
std::optional<std::string> userHome(const std::string& name);
// The platform's home folder of the current user when the user database has none.
std::string fallbackHome();

// One account of a passwd(5) text. The user database above asks the system's name services
// first and, when they give no entry, reads these lines from /etc/passwd itself: a program
// linked statically may find the services' modules missing or of another library version.
struct PasswdAccount {
    std::string name;
    uid_t uid = 0;
    std::string home;
};
// The first well-formed line with this user id, or with this login name; absent when there
// is none.
std::optional<PasswdAccount> passwdAccountById(std::string_view passwdText, uid_t uid);
std::optional<PasswdAccount> passwdAccountByName(std::string_view passwdText, std::string_view name);
uid_t realUserId();
uid_t effectiveUserId();
// The process's current folder ("/" when it cannot be read).
std::string currentDirectory();
// Value of an environment variable; absent when unset.
std::optional<std::string> getEnv(const char* name);
// The same value in place (valid until the environment changes), or null when unset.
const char* getEnvText(const char* name);

// ---- Files ---------------------------------------------------------------------------

struct FileStatus {
    bool isRegular = false;
    bool isDirectory = false;
    bool isSymlink = false;
    mode_t mode = 0;  // permission bits only
    uid_t owner = 0;
    int64_t size = 0;
};

// The longest path the system takes in one call, and the longest name of one entry in a
// folder: a folder past either cannot be entered by name.
inline constexpr size_t maxPathBytes = 4'096;
inline constexpr size_t maxNameBytes = 255;

// Status following links (stat) and of the entry itself (lstat).
std::optional<FileStatus> statPath(const std::string& path);
std::optional<FileStatus> lstatPath(const std::string& path);
bool exists(const std::string& path);  // following links
// Canonical absolute form (all links, "." and ".." resolved); absent when it fails or the
// result would not fit the platform's 1025-byte path buffer.
std::optional<std::string> canonicalPath(const std::string& path);
// The text of a symbolic link, at most maxBytes bytes; absent when it is not a link.
std::optional<std::string> readLink(const std::string& path, size_t maxBytes = 1024);
// Creates the folder and its missing parents with the given mode; existing folders are
// left as they are. Returns false on any error.
bool makeDirectories(const std::string& path, mode_t mode);
bool setMode(const std::string& path, mode_t mode);
bool removeFile(const std::string& path);
// Names in a folder (without "." and ".."); empty when it cannot be listed.
std::vector<std::string> listDirectory(const std::string& path);
// Whole contents of a regular file; absent for a folder, a missing or unreadable file.
std::optional<std::string> readFile(const std::string& path);
// Whole contents of a regular file of at most maxBytes; absent for a larger one too.
std::optional<std::string> readSmallFile(const std::string& path, uint64_t maxBytes);
// Contents from a byte offset to the end; absent as for readFile. An offset past the end
// gives the empty text.
std::optional<std::string> readFileFrom(const std::string& path, uint64_t offset);
// Writes into a new temporary file beside the path and renames it over the path. On
// failure nothing is left behind and the errno value is returned; 0 on success.
int writeFileAtomically(const std::string& path, std::string_view bytes);
// Appends a line (ended by its line feed) with a single write to a file opened for
// appending, created with the given mode. When the file ends without a line feed (a line
// cut short earlier), one is written first, in the same write. Links at the path are not
// followed and a FIFO without a reader is not waited for. Returns false when anything
// fails.
bool appendLine(const std::string& path, std::string_view line, mode_t mode);
// The system temporary folder. Fixed: TMPDIR does not move it.
std::string systemTempDirectory();

// ---- Time ----------------------------------------------------------------------------

Date now();
// Broken-down calendar fields of a moment, in UTC or in the process's local time zone.
struct CalendarTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
CalendarTime utcCalendar(Date date);
CalendarTime localCalendar(Date date);
// The moment of a UTC calendar time; absent when the fields are out of range.
std::optional<Date> fromUTCCalendar(const CalendarTime& time);

// ---- Identity ------------------------------------------------------------------------

// A random UUID in its 36-character upper-case form.
std::string randomUUID();
// The running program's version and build; absent when the build did not set them.
std::optional<std::string> programVersion();
std::optional<std::string> programBuild();

}  // namespace brask::platform
