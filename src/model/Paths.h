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
// A name that normalize joins to a base as it stands: one part, not "." or "..", and nothing
// it takes off or replaces (a quote at either end, a home prefix).
bool isPlainName(std::string_view name);

// normalize of many texts against one base, each written into one kept buffer: a line names
// thousands of names in one folder, each path as long as the folder, whose clean form is
// then written once for all of them.
class Normalizer {
public:
    explicit Normalizer(const BaseFolder& base) : base_(&base) {}  // the base outlives this
    // normalize(text, base); valid until the next call.
    const std::string& of(std::string_view text);

private:
    const BaseFolder* base_;
    std::string path_;
    size_t prefixSize_ = 0;  // of the base's clean form and its "/" at the start of path_; 0: not there
};

std::string resolve(const std::string& path, bool keepLast);

// The resolved paths of plain names (isPlainName) in one folder, one after another (a command
// can delete twenty thousand names in one folder, whose path can be hundreds of bytes long):
// each is resolve(normalize(name, base), true). The folder's part is written once when the
// analysis keeps the folder's resolution complete, and each name is resolved on its own
// otherwise.
class FolderNames {
public:
    explicit FolderNames(const BaseFolder& base);  // a base with a clean form, which outlives this

    const BaseFolder& base() const { return *base_; }
    // The path of a plain name (isPlainName); valid until the next call.
    const std::string& path(std::string_view name);
    // The folder that the last path lies directly in, when that is the folder's own resolved
    // form written once for all names; empty otherwise.
    std::string_view folderOfLast() const;

private:
    enum class State { first, prepared, each };
    void prepare();

    const BaseFolder* base_;
    State state_ = State::first;
    std::string path_;
    std::string prefix_;          // the folder's part of every path, its "/" included
    bool prefixWritten_ = false;  // path_ begins with prefix_
    std::string home_;            // home(), which a path equal to resolvedHome_ becomes
    std::string resolvedHome_;    // empty when nothing is put back
};

std::optional<std::string> symlinkTarget(const std::string& path);
std::string projectRoot(const std::string& folder);
std::string tildify(const std::string& path);

std::optional<std::string> cleanBase(const std::string& base);
std::string resolvedHome();
std::string unresolveHome(const std::string& path);

}  // namespace brask::Paths
