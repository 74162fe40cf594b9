#pragma once
// Where the system's files live, and how a path named by an agent becomes a comparable
// absolute path. No operation here throws.

#include <optional>
#include <string>
#include <string_view>

namespace brask::Paths {

// "KESTRO_" + name from the environment; absent when unset or empty.
std::optional<std::string> env(std::string_view name);

std::string home();
std::string realHome();
std::string support();
std::string settingsFile();
std::string decisionsFile();
std::string installsFile();
std::string eventsDir();
std::string backupsDir();
std::string binDir();
std::string installedHook();
std::string socket();

// Creates the support folder and its events, backups and bin folders (mode 0700) when
// missing; errors are ignored.
void ensureSupport();

// Joins two path texts with exactly one "/" between them.
std::string join(std::string_view base, std::string_view component);
// The last path component ("/" stays "/", a trailing "/" is ignored).
std::string lastComponent(std::string_view path);
// The path without its last component.
std::string deletingLastComponent(std::string_view path);

std::string clean(std::string_view path);
bool isPlainRelative(std::string_view path);
// The lexical absolute form of a path named relative to cwd (absent or empty: the
// process's current folder).
std::string normalize(std::string_view path, std::optional<std::string_view> cwd = std::nullopt);

// A working folder that many paths are normalised against, with its clean form worked out
// once: a line names thousands of paths in one folder, which can be hundreds of bytes long.
class BaseFolder {
public:
    BaseFolder() = default;
    explicit BaseFolder(std::string_view cwd);
    const std::string& text() const { return text_; }  // as given
    // Its clean form; null when it is not absolute.
    const std::string* cleaned() const { return cleaned_ ? &*cleaned_ : nullptr; }

private:
    std::string text_;
    std::optional<std::string> cleaned_;
};

// normalize(path, base.text()), without working out the base's clean form again.
std::string normalize(std::string_view path, const BaseFolder& base);
std::string resolve(const std::string& path, bool keepLast);
std::optional<std::string> symlinkTarget(const std::string& path);
std::string projectRoot(const std::string& folder);
std::string tildify(const std::string& path);

std::optional<std::string> cleanBase(const std::string& base);
std::string resolvedHome();
std::string unresolveHome(const std::string& path);

}  // namespace brask::Paths
