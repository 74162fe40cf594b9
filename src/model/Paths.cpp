#include "model/Paths.h"

#include <cstring>
#include <mutex>
#include <tuple>
#include <vector>

#include "model/Brand.h"
#include "model/Text.h"
#include "platform/FileQueryCache.h"
#include "platform/Platform.h"

namespace brask::Paths {
namespace {

constexpr int kMaxResolveSteps = 64;
constexpr int kProjectRootDepth = 30;

// One-entry caches, each replaced whole under its lock so that no thread sees one key
// with another key's value.
template <class Key> struct OneEntryCache {
    std::mutex lock;
    bool filled = false;
    Key key{};
    std::string value;

    std::optional<std::string> get(const Key& k) {
        std::lock_guard guard(lock);
        if (filled && key == k) return value;
        return std::nullopt;
    }
    // Appends the value to out when the key matches, reserving room for `more` bytes after it.
    template <class K> bool appendIfKey(const K& k, size_t more, std::string& out) {
        std::lock_guard guard(lock);
        if (!filled || key != k) return false;
        out.reserve(out.size() + value.size() + more);
        out += value;
        return true;
    }
    void put(const Key& k, const std::string& v) {
        std::lock_guard guard(lock);
        filled = true;
        key = k;
        value = v;
    }
};

OneEntryCache<std::optional<std::string>>& homeCache() {
    static OneEntryCache<std::optional<std::string>> cache;
    return cache;
}
OneEntryCache<std::string>& baseCache() {
    static OneEntryCache<std::string> cache;
    return cache;
}
OneEntryCache<std::string>& resolvedHomeCache() {
    static OneEntryCache<std::string> cache;
    return cache;
}

// The first byte is compared before the rest: most texts differ there, and the
// comparison of the rest is a library call.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && (prefix.empty() || text.front() == prefix.front()) &&
           text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string_view> splitParts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Drops "." parts and lets ".." remove the part before it; the result is absolute.
std::string collapse(std::string_view path) {
    std::vector<std::string_view> kept;
    for (auto part : splitParts(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (auto part : kept) {
        result += '/';
        result += part;
    }
    return result.empty() ? "/" : result;
}

// The value of "KESTRO_" + name in place, or null when it is unset or empty. The rule
// engine reads the home and support folders for every path it judges: the variable's name
// is put together on the stack and its value is not copied.
const char* envText(std::string_view name) {
    char variable[64];
    const std::string_view prefix = Brand::envPrefix;
    const char* value = nullptr;
    if (prefix.size() + name.size() < sizeof variable) {
        std::memcpy(variable, prefix.data(), prefix.size());
        std::memcpy(variable + prefix.size(), name.data(), name.size());
        variable[prefix.size() + name.size()] = '\0';
        value = platform::getEnvText(variable);
    } else {
        value = platform::getEnvText((std::string(prefix) + std::string(name)).c_str());
    }
    return value && *value ? value : nullptr;
}

// Appends the cleaned base to out (with room for `more` bytes after it); false when the
// base is not absolute. Only "." and ".." parts are worked out: quotes and home prefixes are
// never taken off a working folder, so joining a plain relative path to the result gives
// what the slow path of normalize gives.
bool appendCleanBase(std::string_view base, size_t more, std::string& out) {
    if (base.empty() || base.front() != '/') return false;
    if (baseCache().appendIfKey(base, more, out)) return true;
    std::string result = collapse(base);
    baseCache().put(std::string(base), result);
    out.reserve(out.size() + result.size() + more);
    out += result;
    return true;
}

std::string currentHome() {
    const char* overrideText = envText("HOME_OVERRIDE");
    std::string cached;
    if (homeCache().appendIfKey(overrideText ? std::optional<std::string_view>(overrideText) : std::nullopt, 0, cached))
        return cached;
    std::optional<std::string> override;
    if (overrideText) override = overrideText;
    std::string raw = override ? *override : platform::userDatabaseHome().value_or(platform::fallbackHome());
    std::string cleaned = clean(raw);
    homeCache().put(override, cleaned);
    return cleaned;
}

}  // namespace

std::optional<std::string> env(std::string_view name) {
    if (const char* value = envText(name)) return std::string(value);
    return std::nullopt;
}

std::string home() {
    // One analysis judges all its paths against one home folder; a line names thousands.
    platform::FileQueryCache* analysis = platform::FileQueryCache::active();
    if (analysis) {
        if (const std::string* fixed = analysis->fixed(platform::FileQueryCache::Fixed::home)) return *fixed;
    }
    std::string found = currentHome();
    if (analysis) analysis->fix(platform::FileQueryCache::Fixed::home, found);
    return found;
}

std::string realHome() { return platform::userDatabaseHome().value_or(platform::fallbackHome()); }

std::string support() {
    if (const char* override = envText("SUPPORT_OVERRIDE")) return override;
    return join(home(), "Library/Application Support/" + std::string(Brand::supportFolderName));
}

std::string settingsFile() { return join(support(), "settings.json"); }
std::string decisionsFile() { return join(support(), "decisions.json"); }
std::string installsFile() { return join(support(), "installs.json"); }
std::string eventsDir() { return join(support(), "events"); }
std::string backupsDir() { return join(support(), "backups"); }
std::string binDir() { return join(support(), "bin"); }
std::string installedHook() { return join(binDir(), Brand::hookBinaryName); }

std::string socket() {
    if (auto override = env("SOCKET_OVERRIDE")) return std::move(*override);
    return join(support(), "brask.sock");
}

void ensureSupport() {
    for (const auto& folder : {support(), eventsDir(), backupsDir(), binDir()})
        platform::makeDirectories(folder, 0700);
}

std::string join(std::string_view base, std::string_view component) {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string result(base);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (component.empty()) return result;
    if (result.empty()) return std::string(component);
    if (result != "/") result += '/';
    result += component;
    return result;
}

std::string lastComponent(std::string_view path) {
    if (path.empty()) return "";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastComponent(std::string_view path) {
    if (path.empty()) return "";
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    path = path.substr(0, slash);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string clean(std::string_view path) {
    std::string result;
    if (!path.empty() && path.front() == '/') result = "/";
    bool first = true;
    for (auto part : splitParts(path)) {
        if (!first) result += '/';
        result += part;
        first = false;
    }
    return result;
}

bool isPlainRelative(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    // One pass over the bytes: every path word of a call comes through here.
    size_t partStart = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const size_t length = i - partStart;
        if (length == 0) return false;
        if (path[partStart] == '.' && (length == 1 || (length == 2 && path[partStart + 1] == '.'))) return false;
        partStart = i + 1;
    }
    return true;
}

namespace {

// normalize, with the clean form of cwd at hand or null.
std::string normalizeAgainst(std::string_view input, std::optional<std::string_view> cwd, const std::string* cleanCwd) {
    // Called for every path word of a call: the text is looked at in place and copied only
    // where a home prefix is replaced.
    std::string_view text = input;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    if (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    std::string owned;
    auto replacePrefix = [&](size_t length) {
        std::string next = home();
        next += text.substr(length);
        owned = std::move(next);
        text = owned;
    };
    if (!text.empty() && (text.front() == '$' || text.front() == '~')) {
        if (startsWith(text, "${HOME}")) replacePrefix(7);
        if (startsWith(text, "$HOME")) replacePrefix(5);
        if (text == "~" || startsWith(text, "~/")) replacePrefix(1);
    }

    if (text.empty() || text.front() != '/') {
        const bool againstCwd = cwd && !cwd->empty();
        std::string currentFolder;
        std::string_view base;
        if (againstCwd) {
            base = *cwd;
        } else {
            currentFolder = platform::currentDirectory();
            base = currentFolder;
        }
        if (isPlainRelative(text)) {
            std::string result;
            if (againstCwd && cleanCwd) {
                result.reserve(cleanCwd->size() + 1 + text.size());
                result += *cleanCwd;
            }
            if (!result.empty() || appendCleanBase(base, text.size() + 1, result)) {
                if (result.size() > 1) result += '/';  // a clean base is "/" or has no "/" at its end
                result += text;
                return result;
            }
        }
        return collapse(join(base, text));
    }
    return collapse(text);
}

}  // namespace

std::string normalize(std::string_view input, std::optional<std::string_view> cwd) {
    return normalizeAgainst(input, cwd, nullptr);
}

BaseFolder::BaseFolder(std::string_view cwd) : text_(cwd), cleaned_(cleanBase(text_)) {}

std::string normalize(std::string_view input, const BaseFolder& base) {
    return normalizeAgainst(input, std::string_view(base.text()), base.cleaned());
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.front() == '"' || name.front() == '\'' || name.front() == '$' || name.front() == '~') return false;
    if (name.back() == '"' || name.back() == '\'') return false;
    return name.find('/') == std::string_view::npos;
}

const std::string& Normalizer::of(std::string_view text) {
    const std::string* folder = base_->cleaned();
    if (!folder || !isPlainName(text)) {
        path_ = normalizeAgainst(text, std::string_view(base_->text()), folder);
        prefixSize_ = 0;
        return path_;
    }
    if (prefixSize_ == 0) {
        path_.assign(*folder);
        if (path_.size() > 1) path_ += '/';  // a clean base is "/" or has no "/" at its end
        prefixSize_ = path_.size();
    }
    path_.resize(prefixSize_);
    path_ += text;
    return path_;
}

std::optional<std::string> cleanBase(const std::string& base) {
    std::string result;
    if (!appendCleanBase(base, 0, result)) return std::nullopt;
    return result;
}

namespace {

// The canonical form of the longest existing part of a path with the rest appended as it
// stands, or nothing: the value remembered for the analysis, or `store` holding it. Within one
// analysis the answer for a folder is worked out once: a line names thousands of paths in the
// same few folders, and their paths can be hundreds of bytes long.
const std::optional<std::string>& existingResolution(std::string_view path, std::optional<std::string>& store) {
    platform::FileQueryCache* cache = platform::FileQueryCache::active();
    if (cache) {
        if (const auto* known = cache->recall(platform::FileQueryCache::Memo::resolution, path)) return *known;
    }
    const int64_t unansweredBefore = platform::unansweredQueries();
    std::optional<std::string> result;
    std::vector<std::string> tail;  // nearest the root last
    std::string prefix(path);
    for (int step = 0; step < kMaxResolveSteps; ++step) {
        if (auto resolved = platform::queryCanonicalPath(prefix)) {
            result = std::move(*resolved);
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
                if (*result != "/") *result += '/';
                *result += *it;
            }
            break;
        }
        if (prefix == "/" || prefix.empty()) break;
        tail.push_back(lastComponent(prefix));
        prefix = deletingLastComponent(prefix);
    }
    if (cache)
        cache->remember(platform::FileQueryCache::Memo::resolution, path, result,
                        platform::unansweredQueries() == unansweredBefore);
    store = std::move(result);
    return store;
}

// The path without its last component and that component, as deletingLastComponent and
// lastComponent give them; in place for the usual path without repeated or trailing slashes.
std::pair<std::string_view, std::string_view> splitLast(std::string_view path, std::string& folderStore,
                                                        std::string& nameStore) {
    const size_t slash = path.rfind('/');
    if (path.size() > 1 && path.back() != '/' && slash != std::string_view::npos &&
        (slash == 0 || path[slash - 1] != '/'))
        return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
    folderStore = deletingLastComponent(path);
    nameStore = lastComponent(path);
    return {folderStore, nameStore};
}

// home() or resolvedHome() without a copy where the analysis has fixed it: every path of a
// line is written back in the home spelling.
const std::string& fixedOr(platform::FileQueryCache::Fixed which, std::string (*work)(), std::string& store) {
    if (platform::FileQueryCache* analysis = platform::FileQueryCache::active()) {
        if (const std::string* fixed = analysis->fixed(which)) return *fixed;
    }
    store = work();
    return store;
}

// unresolveHome without a copy.
void unresolveHomeInPlace(std::string& path) {
    std::string homeStore, resolvedStore;
    const std::string& h = fixedOr(platform::FileQueryCache::Fixed::home, home, homeStore);
    const std::string& r = fixedOr(platform::FileQueryCache::Fixed::resolvedHome, resolvedHome, resolvedStore);
    if (h == r) return;
    if (path == r) {
        path = h;
    } else if (path.size() > r.size() && path[r.size()] == '/' && startsWith(path, r)) {
        path.replace(0, r.size(), h);
    }
}

}  // namespace

std::string resolve(const std::string& path, bool keepLast) {
    if (path.empty() || path.front() != '/') return path;
    std::string folderStore, nameStore;
    std::string_view prefix = path, last;
    const bool split = keepLast && path != "/";
    if (split) std::tie(prefix, last) = splitLast(path, folderStore, nameStore);
    std::optional<std::string> store;
    const std::optional<std::string>& existing = existingResolution(prefix, store);
    if (!existing) return path;
    std::string resolved;
    resolved.reserve(existing->size() + (split ? 1 + last.size() : 0));
    resolved += *existing;
    if (split) {
        if (resolved != "/") resolved += '/';
        resolved += last;
    }
    unresolveHomeInPlace(resolved);
    return resolved;
}

namespace {

// resolve(normalize(name, base), true) for a plain name in a base with a clean form, written
// into `out`, whose room is kept.
void resolveNameInto(const BaseFolder& base, std::string_view name, std::string& out) {
    // The path splits at the name's "/": what is resolved is the base's clean form itself.
    const std::string& folder = *base.cleaned();
    std::optional<std::string> store;
    const std::optional<std::string>& existing = existingResolution(folder, store);
    out.assign(existing ? *existing : folder);
    if (out != "/") out += '/';
    out += name;
    if (existing) unresolveHomeInPlace(out);
}

}  // namespace

FolderNames::FolderNames(const BaseFolder& base) : base_(&base) {}

const std::string& FolderNames::path(std::string_view name) {
    if (state_ == State::prepared) {
        if (!prefixWritten_) path_.assign(prefix_);
        path_.resize(prefix_.size());
        path_ += name;
        prefixWritten_ = true;
        // The home spelling is put back in the whole path: past the folder's part, that
        // changes only a path equal to the resolved home.
        if (path_.size() == resolvedHome_.size() && path_ == resolvedHome_) {
            path_ = home_;
            prefixWritten_ = false;
        }
        return path_;
    }
    const int64_t unansweredBefore = platform::unansweredQueries();
    resolveNameInto(*base_, name, path_);
    // The first name tells whether the folder's resolution holds for all: asked in full.
    if (state_ == State::first) {
        state_ = State::each;
        if (platform::unansweredQueries() == unansweredBefore) prepare();
    }
    return path_;
}

std::string_view FolderNames::folderOfLast() const {
    if (state_ != State::prepared || !prefixWritten_) return {};
    return std::string_view(prefix_).substr(0, prefix_.size() - 1);
}

void FolderNames::prepare() {
    platform::FileQueryCache* cache = platform::FileQueryCache::active();
    if (!cache) return;
    // Kept by the analysis, and complete (nothing went unanswered for it): every later name
    // recalls the same without a question.
    const std::optional<std::string>* kept =
        cache->recall(platform::FileQueryCache::Memo::resolution, *base_->cleaned());
    if (!kept) return;
    if ((*kept ? **kept : *base_->cleaned()) == "/") return;
    std::string homeStore, resolvedStore;
    home_ = fixedOr(platform::FileQueryCache::Fixed::home, home, homeStore);
    resolvedHome_ = fixedOr(platform::FileQueryCache::Fixed::resolvedHome, resolvedHome, resolvedStore);
    if (!*kept || home_ == resolvedHome_) resolvedHome_.clear();  // nothing is put back
    else if (resolvedHome_ == "/") return;
    // The first path is the folder's part and the name, unless it was put back to the home.
    if (!resolvedHome_.empty() && path_ == home_) return;
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    prefix_ = path_.substr(0, slash + 1);
    prefixWritten_ = true;
    state_ = State::prepared;
}

std::string resolvedHome() {
    platform::FileQueryCache* analysis = platform::FileQueryCache::active();
    if (analysis) {
        if (const std::string* fixed = analysis->fixed(platform::FileQueryCache::Fixed::resolvedHome)) return *fixed;
    }
    std::string h = home();
    std::string result;
    if (auto cached = resolvedHomeCache().get(h)) {
        result = std::move(*cached);
    } else {
        result = platform::canonicalPath(h).value_or(h);
        resolvedHomeCache().put(h, result);
    }
    if (analysis) analysis->fix(platform::FileQueryCache::Fixed::resolvedHome, result);
    return result;
}

std::string unresolveHome(const std::string& path) {
    std::string result = path;
    unresolveHomeInPlace(result);
    return result;
}

std::optional<std::string> symlinkTarget(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // The entry's own kind first: without an entry the path has no target either, and most
    // path words of a command name nothing. An entry that is not a link exists as its own
    // target.
    const platform::EntryKind kind = platform::queryEntry(path);
    if (kind == platform::EntryKind::missing) return std::nullopt;
    if (kind != platform::EntryKind::link || platform::queryExists(path)) {
        auto canonical = platform::queryCanonicalPath(path);
        if (!canonical) return std::nullopt;
        std::string target = unresolveHome(*canonical);
        if (target == path || target == "/private" + path) return std::nullopt;
        return target;
    }
    auto text = platform::queryLink(path, 1024);
    if (!text || text->empty()) return std::nullopt;
    std::string folder = deletingLastComponent(path);
    std::string target = normalize(Text::repairUTF8(*text), std::string_view(folder));
    if (target == path) return std::nullopt;
    return unresolveHome(resolve(target, false));
}

std::string projectRoot(const std::string& folder) {
    if (folder.empty()) return folder;
    std::string current = folder;
    for (int examined = 0; examined < kProjectRootDepth; ++examined) {
        if (platform::queryExists(join(current, ".git"))) return current;
        std::string parent = deletingLastComponent(current);
        if (parent == current || parent.empty()) break;
        current = parent;
    }
    return folder;
}

std::string tildify(const std::string& path) {
    std::string homeStore;
    const std::string& h = fixedOr(platform::FileQueryCache::Fixed::home, home, homeStore);
    if (path == h) return "~";
    if (path.size() > h.size() && path[h.size()] == '/' && startsWith(path, h)) return "~" + path.substr(h.size());
    return path;
}

}  // namespace brask::Paths
