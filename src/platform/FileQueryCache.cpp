#include "platform/FileQueryCache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utf8proc.h>
#include <vector>

#include "platform/FolderListing.h"

namespace brask::platform {
namespace {

constexpr size_t kPathMax = 4096;         // the longest path text the system takes
constexpr size_t kPathBufferSize = 1025;  // a longer canonical form does not fit the platform's buffer
constexpr int kListAfter = 4;             // names looked up in one folder before it is listed
constexpr size_t kMaxListing = 4096;      // a folder with more entries is not worth reading whole
constexpr int64_t kNamesPerUnit = 32;
constexpr size_t kMaxLinkFree = 16;        // link-free paths kept for the folders above them
constexpr size_t kMaxRememberedBytes = 1 << 20;
constexpr size_t kMaxFolderBytes = 2 << 20;
constexpr size_t kMissingPartsKept = 64;  // as many as a resolution walks up

thread_local FileQueryCache* activeCache = nullptr;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class Value> using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using Answer = std::optional<std::string>;

int64_t componentCount(std::string_view path) { return std::count(path.begin(), path.end(), '/'); }

// The system walks a path one component at a time.
int64_t pathCost(std::string_view path) { return 1 + componentCount(path) / 16; }

// A resolution by the system reads every component, each walked from the root again.
int64_t resolutionCost(std::string_view path) {
    const int64_t n = componentCount(path);
    return 1 + n + n * n / 32;
}

// Absolute, without empty, "." or ".." parts and without a trailing "/": the form of every
// path the rule engine has normalised. "/" itself is handled by the callers.
bool isClean(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    // A part right after each "/" that is empty, "." or "..".
    const char* at = path.data();
    const char* end = at + path.size();
    while ((at = static_cast<const char*>(std::memchr(at, '/', static_cast<size_t>(end - at)))) != nullptr) {
        const size_t rest = static_cast<size_t>(end - at) - 1;  // bytes after this "/"
        if (at[1] == '/') return false;
        if (at[1] == '.' && (rest == 1 || at[2] == '/' || (at[2] == '.' && (rest == 2 || at[3] == '/')))) return false;
        ++at;
    }
    return true;
}

// Of a clean path.
std::string_view parentOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}
std::string_view nameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

std::string joined(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (folder != "/") path += '/';
    path += name;
    return path;
}

// The path is the folder or lies below it.
bool isWithin(std::string_view path, std::string_view folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

EntryKind kindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISDIR(mode)) return EntryKind::folder;
    return EntryKind::other;
}

EntryKind systemEntry(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::missing;
    return kindOfMode(st.st_mode);
}

Answer systemCanonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

Answer systemLinkText(const std::string& path, size_t maxBytes) {
    std::string buffer(maxBytes, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

enum class Probe { linkFree, missing, cannotTell, unsupported };

// Whether the system can answer probeLinkFree in one question; learnt on first use.
std::atomic<bool> oneQuestionProbes{true};

// One question for a whole path: whether it exists with no link in any of its parts. A
// missing part met before any link means the path has no canonical form either.
Probe probeLinkFree(const std::string& path) {
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return Probe::linkFree;
    }
    if (errno == ENOENT || errno == ENOTDIR) return Probe::missing;
    if (errno == ENOSYS || errno == EPERM) return Probe::unsupported;  // an older system, or a filter
    return Probe::cannotTell;                                          // a link on the way, no permission
}

// The same question part by part where the system lacks the one-question form: each part is
// opened below the one before, so the walk is not repeated from the root for every part.
Probe walkLinkFree(const std::string& path) {
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Probe::cannotTell;
    Probe result = Probe::linkFree;
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        const int next = ::openat(folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            result = errno == ENOENT || errno == ENOTDIR ? Probe::missing : Probe::cannotTell;
            break;
        }
        struct stat st;
        const bool link = ::fstat(next, &st) != 0 || S_ISLNK(st.st_mode);
        ::close(folder);
        folder = next;
        if (link) {
            result = Probe::cannotTell;
            break;
        }
        start = end + 1;
    }
    ::close(folder);
    return result;
}

// The key under which a file system that ignores letter case (and, like the Mac's, tells
// composed from decomposed accents apart no more) takes two names as one; absent for bytes
// that are not UTF-8.
std::optional<std::string> foldedName(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; })) {
        std::string folded(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_DECOMPOSE | UTF8PROC_STABLE));
    if (length < 0 || out == nullptr) return std::nullopt;
    std::string folded(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    std::free(out);
    return folded;
}

bool foldsToItself(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && !(byte >= 'A' && byte <= 'Z');
    });
}

// What is known of a folder that paths are looked up in.
struct Folder {
    enum class Listing { notYet, listed, childless, unusable };
    std::optional<EntryKind> kind;    // of the folder's own entry
    std::optional<Answer> canonical;  // of the folder
    Listing listing = Listing::notYet;
    int lookups = 0;
    bool learned = false;                              // its own kind was asked for
    TextMap<std::optional<EntryKind>> names;           // an absent kind: the listing did not tell
    std::unordered_set<std::string, TextHash, std::equal_to<>> folded;  // keys of names that fold to another text
    bool unfoldable = false;                           // some name is not UTF-8
};

}  // namespace

struct FileQueryCache::State {
    int64_t budget = 0;
    int64_t globWorkLeft = 0;
    int64_t spent = 0;
    int64_t unanswered = 0;
    TextMap<EntryKind> entries;  // answers the system gave, by path
    TextMap<Answer> canonicals;
    TextMap<Answer> links;
    TextMap<Folder> folders;
    // Lookups per folder before the folder gets a record of its own: a line can name
    // thousands of folders once each.
    std::unordered_map<size_t, int> lookupCounts;
    std::vector<std::string> linkFree;  // paths known to exist with no link in any part
    struct Remembered {
        Answer value;
        bool complete = true;
    };
    TextMap<Remembered> remembered[2];  // by Memo
    size_t rememberedBytes = 0;
    Memo lastRememberedTable = Memo::resolution;
    std::string lastRememberedKey;
    const Remembered* lastRemembered = nullptr;
    TextMap<std::pair<size_t, std::vector<std::string>>> listings;  // the first names asked for, by folder
    size_t folderBytes = 0;
    std::string lastEntryPath;
    std::optional<EntryKind> lastEntry;
    std::string lastFolderPath;
    Folder* lastFolder = nullptr;
    std::optional<std::string> fixed[2];

    bool charge(int64_t cost) {
        if (spent + cost > budget) {
            ++unanswered;
            return false;
        }
        spent += cost;
        return true;
    }

    // The path is one of the link-free paths or a part of one: its canonical form is itself.
    bool withinLinkFree(std::string_view path) const {
        return std::any_of(linkFree.begin(), linkFree.end(),
                           [&](const std::string& free) { return isWithin(free, path); });
    }
    // The path is a part above a link-free path: a folder.
    bool aboveLinkFree(std::string_view path) const {
        return std::any_of(linkFree.begin(), linkFree.end(), [&](const std::string& free) {
            return free.size() != path.size() && isWithin(free, path);
        });
    }

    void addLinkFree(const std::string& path) {
        if (linkFree.size() == kMaxLinkFree) linkFree.erase(linkFree.begin());
        linkFree.push_back(path);
    }

    std::optional<EntryKind> knownKind(std::string_view path) const {
        if (path == "/") return EntryKind::folder;
        if (auto it = entries.find(path); it != entries.end()) return it->second;
        if (aboveLinkFree(path)) return EntryKind::folder;
        return std::nullopt;
    }

    std::optional<Answer> knownCanonical(std::string_view path) const {
        if (path == "/") return Answer("/");
        if (auto it = canonicals.find(path); it != canonicals.end()) return it->second;
        if (withinLinkFree(path)) return Answer(std::string(path));
        return std::nullopt;
    }

    EntryKind rememberEntry(const std::string& path, EntryKind kind) {
        entries.insert_or_assign(path, kind);
        if (auto it = folders.find(path); it != folders.end()) it->second.kind = kind;
        return kind;
    }

    Answer rememberCanonical(std::string_view path, Answer answer) {
        canonicals.insert_or_assign(std::string(path), answer);
        if (auto it = folders.find(path); it != folders.end()) it->second.canonical = answer;
        return answer;
    }

    // The record of a folder, made on first use; none once the records take their share of
    // memory (the folders of a line can be thousands, each as long as the longest path).
    Folder* folder(std::string_view path) {
        if (lastFolder && lastFolderPath == path) return lastFolder;
        auto it = folders.find(path);
        if (it == folders.end()) {
            if (folderBytes + path.size() > kMaxFolderBytes) return nullptr;
            folderBytes += path.size();
            it = folders.emplace(std::string(path), Folder{}).first;
            it->second.kind = knownKind(path);
            it->second.canonical = knownCanonical(path);
        }
        lastFolderPath.assign(path);
        lastFolder = &it->second;
        return lastFolder;
    }

    void list(const std::string& path, Folder& folder) {
        folder.listing = Folder::Listing::unusable;
        if (spent + pathCost(path) > budget) return;  // the names are then asked one by one
        spent += pathCost(path);
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            // Nothing can be found below a path that does not lead to a folder.
            if (errno == ENOENT || errno == ENOTDIR) folder.listing = Folder::Listing::childless;
            return;
        }
        size_t count = 0;
        bool complete = true;
        while (struct dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            if (name == "." || name == "..") continue;
            if (++count > kMaxListing) {
                complete = false;
                break;
            }
            std::optional<EntryKind> kind;
            switch (item->d_type) {
                case DT_DIR: kind = EntryKind::folder; break;
                case DT_LNK: kind = EntryKind::link; break;
                case DT_UNKNOWN: break;
                default: kind = EntryKind::other; break;
            }
            folder.names.emplace(std::string(name), kind);
            auto key = foldedName(name);
            if (!key) folder.unfoldable = true;
            else if (*key != name) folder.folded.insert(std::move(*key));
        }
        ::closedir(dir);
        spent += static_cast<int64_t>(count) / kNamesPerUnit;
        if (complete) {
            folder.listing = Folder::Listing::listed;
        } else {
            folder.names.clear();
            folder.folded.clear();
        }
    }

    // What the listing tells of a name; absent when only the system can tell: the listing
    // did not give the type, or the name differs from a listed one only in letter case or
    // accents, which a file system may not tell apart.
    static std::optional<EntryKind> fromListing(const Folder& folder, std::string_view name) {
        if (auto it = folder.names.find(name); it != folder.names.end()) return it->second;
        if (folder.unfoldable) return std::nullopt;
        // A name that folds to itself (plain ASCII without capitals), in a folder where every
        // name does so too, can only be one of the listed names: the usual case, answered
        // without making the folded key.
        if (folder.folded.empty() && foldsToItself(name)) return EntryKind::missing;
        auto key = foldedName(name);
        if (!key) return std::nullopt;
        if (*key != name && folder.names.contains(*key)) return std::nullopt;
        if (folder.folded.contains(*key)) return std::nullopt;
        return EntryKind::missing;
    }

    // probeLinkFree at the cost of the way the system can answer it; absent when the budget
    // does not allow it.
    std::optional<Probe> probe(const std::string& path) {
        if (oneQuestionProbes.load(std::memory_order_relaxed)) {
            if (!charge(pathCost(path))) return std::nullopt;
            const Probe answer = probeLinkFree(path);
            if (answer != Probe::unsupported) return answer;
            oneQuestionProbes.store(false, std::memory_order_relaxed);
        }
        if (!charge(2 * componentCount(path))) return std::nullopt;
        return walkLinkFree(path);
    }

    // What is known of a name in a folder without asking the system for the name: the
    // folder is missing or no folder, or its listing tells. The second name looked up in a
    // folder makes its own kind known, the fourth has it listed; a line can name thousands
    // of folders once each, which get no record.
    std::optional<EntryKind> listedKind(std::string_view path, std::string_view name, std::optional<EntryKind> kind) {
        // The folder of the last lookup has its record already: a line names many paths in one.
        const bool last = lastFolder && lastFolderPath == path;
        if (!last && ++lookupCounts[TextHash{}(path)] < 2) return std::nullopt;
        Folder* found = last ? lastFolder : folder(path);
        if (!found) return std::nullopt;
        Folder& record = *found;
        ++record.lookups;
        if (!record.kind) record.kind = kind;
        if (!record.kind && !record.learned) learn(std::string(path), record);
        if (record.kind == EntryKind::missing || record.kind == EntryKind::other) return EntryKind::missing;
        if (record.listing == Folder::Listing::notYet && record.lookups + 1 >= kListAfter) list(std::string(path), record);
        if (record.listing == Folder::Listing::childless) return EntryKind::missing;
        if (record.listing == Folder::Listing::listed) return fromListing(record, name);
        return std::nullopt;
    }

    // What entry() answers, worked out.
    std::optional<EntryKind> entryOf(const std::string& path) {
        if (auto it = entries.find(path); it != entries.end()) return it->second;
        if (path == "/") return EntryKind::folder;
        if (path.size() >= kPathMax) return EntryKind::missing;  // the system takes no longer path
        if (!isClean(path)) return ask(path);
        if (aboveLinkFree(path)) return EntryKind::folder;

        const std::string_view parent = parentOf(path);
        std::optional<EntryKind> parentKind = knownKind(parent);
        // Names in new folders of one folder («d1/out.txt», «d2/out.txt», …): the listing of
        // that folder tells that the new ones are not there.
        if (!parentKind && parent != "/") {
            parentKind = listedKind(parentOf(parent), nameOf(parent), std::nullopt);
            // Kept for the next name in the same folder, while memory allows: the folders can
            // be thousands, and as long as the longest path.
            if (parentKind && rememberedBytes + parent.size() <= kMaxRememberedBytes) {
                rememberedBytes += parent.size();
                rememberEntry(std::string(parent), *parentKind);
            }
        }
        if (parentKind == EntryKind::missing || parentKind == EntryKind::other) return EntryKind::missing;
        if (auto kind = listedKind(parent, nameOf(path), parentKind)) return *kind;
        return ask(path);
    }

    std::optional<EntryKind> ask(const std::string& path) {
        if (!charge(pathCost(path))) return std::nullopt;
        return rememberEntry(path, systemEntry(path));
    }

    // A second name looked up in a folder whose own entry is unknown: ask for the folder, so
    // that the other names in it are answered without asking. When it is missing, find how
    // far up its parts exist (a binary search: existence only ever ends going down).
    void learn(const std::string& path, Folder& folder) {
        folder.learned = true;
        const auto kind = ask(path);
        if (!kind) return;
        folder.kind = *kind;
        if (*kind != EntryKind::missing) return;
        std::vector<size_t> ends;  // lengths of the parts above, the root first
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            ends.push_back(slash);
        size_t present = 0, absent = ends.size() + 1;  // indexes into: "/", ends..., the path
        while (absent - present > 1) {
            const size_t middle = (present + absent) / 2;
            const std::string part = path.substr(0, ends[middle - 1]);
            auto found = knownKind(part);
            if (!found) found = ask(part);
            if (!found) return;
            (*found == EntryKind::missing ? absent : present) = middle;
        }
        // Every missing part from there down is remembered, so that walking up the path
        // asks nothing more; the deepest ones are those that are walked.
        for (size_t index = std::max(absent, ends.size() + 1 - std::min(ends.size() + 1, kMissingPartsKept));
             index <= ends.size(); ++index)
            rememberEntry(path.substr(0, ends[index - 1]), EntryKind::missing);
        if (absent <= ends.size()) rememberEntry(path.substr(0, ends[absent - 1]), EntryKind::missing);
    }
};

FileQueryCache::FileQueryCache(int64_t budget, int64_t globBudget)
    : state_(std::make_unique<State>()), outer_(activeCache) {
    state_->budget = budget;
    state_->globWorkLeft = globBudget;
    activeCache = this;
}

FileQueryCache::~FileQueryCache() { activeCache = outer_; }

FileQueryCache* FileQueryCache::active() { return activeCache; }

UncachedFileQueries::UncachedFileQueries() : suspended_(activeCache) { activeCache = nullptr; }
UncachedFileQueries::~UncachedFileQueries() { activeCache = suspended_; }

int64_t FileQueryCache::budget() const { return state_->budget; }
int64_t FileQueryCache::spent() const { return state_->spent; }
int64_t FileQueryCache::unanswered() const { return state_->unanswered; }
int64_t FileQueryCache::globWorkLeft() const { return state_->globWorkLeft; }
void FileQueryCache::spendGlobWork(int64_t units) { state_->globWorkLeft -= std::min(units, state_->globWorkLeft); }

std::optional<EntryKind> FileQueryCache::entry(const std::string& path) {
    State& s = *state_;
    // The rules often ask again for the path they asked for last.
    if (s.lastEntry && s.lastEntryPath == path) return s.lastEntry;
    const std::optional<EntryKind> kind = s.entryOf(path);
    if (kind) {
        s.lastEntryPath = path;
        s.lastEntry = kind;
    }
    return kind;
}

std::optional<std::optional<std::string>> FileQueryCache::canonical(const std::string& path) {
    State& s = *state_;
    if (auto it = s.canonicals.find(path); it != s.canonicals.end()) return it->second;
    if (path == "/") return Answer("/");
    if (path.size() >= kPathMax) return Answer();  // the system takes no longer path
    if (!isClean(path)) {
        if (!s.charge(resolutionCost(path))) return std::nullopt;
        return s.rememberCanonical(path, systemCanonical(path));
    }
    if (s.withinLinkFree(path)) return Answer(path);

    // A resolution that fails goes on with the folder above: learn how far up the path
    // exists, so that walking up asks nothing more.
    auto missing = [&] {
        const std::string_view parent = parentOf(path);
        if (!s.knownKind(parent)) {
            Folder* folder = s.folder(parent);
            if (folder && !folder->kind && !folder->learned) s.learn(std::string(parent), *folder);
        }
        return Answer();
    };
    const std::string_view parent = parentOf(path);
    // Known to be missing, or below what is missing or no folder: no question needed.
    if (s.knownKind(path) == EntryKind::missing) return Answer();
    if (const auto up = s.knownKind(parent); up == EntryKind::missing || up == EntryKind::other) return Answer();
    Folder* folder = s.folder(parent);
    std::optional<Answer> above = folder ? folder->canonical : s.knownCanonical(parent);
    if (!above) {
        // One question tells for most paths: they exist with no link on the way, or miss a part.
        const std::optional<Probe> probe = s.probe(path);
        if (!probe) return std::nullopt;
        if (*probe == Probe::linkFree) {
            s.addLinkFree(path);
            if (folder) {
                folder->kind = EntryKind::folder;
                folder->canonical = Answer(std::string(parent));
            }
            return Answer(path);
        }
        if (*probe == Probe::missing) {
            s.rememberCanonical(path, Answer());
            return missing();
        }
    }
    const auto kind = entry(path);
    if (!kind) return std::nullopt;
    if (*kind == EntryKind::missing) return missing();
    if (*kind == EntryKind::link) {
        if (!s.charge(resolutionCost(path))) return std::nullopt;
        return s.rememberCanonical(path, systemCanonical(path));
    }
    // Not a link itself: the canonical form of its folder followed by its name. With a link
    // above it, the system resolves the folder once for every name in it.
    if (!above) {
        if (!s.charge(resolutionCost(parent))) return std::nullopt;
        above = s.rememberCanonical(parent, systemCanonical(std::string(parent)));
    }
    if (!*above) return Answer();
    return Answer(joined(**above, nameOf(path)));
}

std::optional<std::optional<std::string>> FileQueryCache::linkText(const std::string& path, size_t maxBytes) {
    State& s = *state_;
    if (auto it = s.links.find(path); it != s.links.end()) return it->second;
    // Only a link has a text; what is known of the entry mostly tells it is none.
    const auto kind = isClean(path) ? entry(path) : std::optional<EntryKind>(EntryKind::link);
    if (!kind) return std::nullopt;
    if (*kind != EntryKind::link) return Answer();
    if (!s.charge(pathCost(path))) return std::nullopt;
    Answer text = systemLinkText(path, maxBytes);
    s.links.emplace(path, text);
    return text;
}

std::optional<std::vector<std::string>> FileQueryCache::listing(const std::string& path, size_t maxEntries) {
    State& s = *state_;
    if (auto it = s.listings.find(path); it != s.listings.end() && it->second.first == maxEntries)
        return it->second.second;
    if (!s.charge(pathCost(path) + static_cast<int64_t>(maxEntries) / kNamesPerUnit)) return std::nullopt;
    std::vector<std::string> names = listDirectoryPrefix(path, maxEntries);
    s.listings.insert_or_assign(path, std::make_pair(maxEntries, names));
    return names;
}

std::optional<std::optional<std::string>> FileQueryCache::remembered(Memo table, std::string_view key) {
    if (const Answer* value = recall(table, key)) return *value;
    return std::nullopt;
}

const std::optional<std::string>* FileQueryCache::recall(Memo table, std::string_view key) {
    State& s = *state_;
    const State::Remembered* found = nullptr;
    if (s.lastRemembered && s.lastRememberedTable == table && s.lastRememberedKey == key) {
        found = s.lastRemembered;
    } else {
        auto& memo = s.remembered[static_cast<size_t>(table)];
        auto it = memo.find(key);
        if (it == memo.end()) return nullptr;
        s.lastRememberedTable = table;
        s.lastRememberedKey.assign(key);
        s.lastRemembered = found = &it->second;
    }
    if (!found->complete) ++s.unanswered;
    return &found->value;
}

void FileQueryCache::remember(Memo table, std::string_view key, std::optional<std::string> value, bool complete) {
    State& s = *state_;
    // Memory stays bounded whatever the line: past the limit results are worked out anew.
    if (s.rememberedBytes + key.size() > kMaxRememberedBytes) return;
    s.rememberedBytes += key.size() + (value ? value->size() : 0);
    s.remembered[static_cast<size_t>(table)].insert_or_assign(std::string(key),
                                                              State::Remembered{std::move(value), complete});
}

const std::string* FileQueryCache::fixed(Fixed which) const {
    const auto& text = state_->fixed[static_cast<size_t>(which)];
    return text ? &*text : nullptr;
}

void FileQueryCache::fix(Fixed which, std::string text) { state_->fixed[static_cast<size_t>(which)] = std::move(text); }

EntryKind queryEntry(const std::string& path) {
    if (FileQueryCache* cache = FileQueryCache::active()) return cache->entry(path).value_or(EntryKind::missing);
    return systemEntry(path);
}

bool queryExists(const std::string& path) {
    const EntryKind kind = queryEntry(path);
    if (kind == EntryKind::missing) return false;
    if (kind != EntryKind::link) return true;
    // A link exists as a target when the target can be resolved.
    if (FileQueryCache* cache = FileQueryCache::active()) {
        auto answer = cache->canonical(path);
        return answer && *answer;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool queryIsFolder(const std::string& path) {
    const EntryKind kind = queryEntry(path);
    if (kind != EntryKind::link) return kind == EntryKind::folder;
    const std::optional<std::string> target = queryCanonicalPath(path);
    return target && queryEntry(*target) == EntryKind::folder;
}

std::vector<std::string> queryListing(const std::string& path, size_t maxEntries) {
    if (FileQueryCache* cache = FileQueryCache::active()) return cache->listing(path, maxEntries).value_or(std::vector<std::string>{});
    return listDirectoryPrefix(path, maxEntries);
}

std::optional<std::string> queryCanonicalPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    Answer answer;
    if (FileQueryCache* cache = FileQueryCache::active()) {
        answer = cache->canonical(path).value_or(std::nullopt);
    } else {
        answer = systemCanonical(path);
    }
    if (answer && answer->size() >= kPathBufferSize) return std::nullopt;
    return answer;
}

std::optional<std::string> queryLink(const std::string& path, size_t maxBytes) {
    if (FileQueryCache* cache = FileQueryCache::active()) return cache->linkText(path, maxBytes).value_or(std::nullopt);
    return systemLinkText(path, maxBytes);
}

int64_t globWorkLeft() {
    const FileQueryCache* cache = FileQueryCache::active();
    return cache ? cache->globWorkLeft() : std::numeric_limits<int64_t>::max();
}

void spendGlobWork(int64_t units) {
    if (FileQueryCache* cache = FileQueryCache::active()) cache->spendGlobWork(units);
}

int64_t unansweredQueries() {
    const FileQueryCache* cache = FileQueryCache::active();
    return cache ? cache->unanswered() : 0;
}

}  // namespace brask::platform
