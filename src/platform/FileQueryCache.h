#pragma once
// The file-system questions of one analysis (one call judged by the rule engine), each put to
// the system at most once, and together no costlier than a budget. A command line can name
// twenty thousand paths; asked one by one, with their links resolved component by component,
// they cost minutes. Here one listing of a folder answers for all the names in it, the
// canonical form of a folder is worked out once for every path below it, and once the budget
// is spent a question goes unanswered: the caller gets the answer of an entry that is not
// there and can tell (unansweredQueries) that it must judge the path as unknown.
//
// A cache serves only the thread that made it, while it is alive; the file system is taken
// not to change meanwhile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::platform {

// What an entry is, seen without following a link at its own name (links in the folders
// above it are followed).
enum class EntryKind { missing, folder, link, other };

class FileQueryCache {
public:
    // Units of work: a question about a path of up to 15 components costs one (about one
    // system call), a deeper path more, a folder listing one more per 32 names, a resolution
    // that the system does component by component one per component and more.
    static constexpr int64_t kDefaultBudget = 2'000;

    // The work of all the disk globs of one analysis, in entries read: a folder opened costs
    // kGlobOpenCost of them and a path looked up kGlobLookupCost. About a tenth of a second.
    static constexpr int64_t kDefaultGlobBudget = 262'144;
    static constexpr int64_t kGlobOpenCost = 32;
    static constexpr int64_t kGlobLookupCost = 8;

    explicit FileQueryCache(int64_t budget = kDefaultBudget, int64_t globBudget = kDefaultGlobBudget);
    ~FileQueryCache();
    FileQueryCache(const FileQueryCache&) = delete;
    FileQueryCache& operator=(const FileQueryCache&) = delete;

    // The innermost cache alive on the calling thread, or null.
    static FileQueryCache* active();

    // Each answer is absent when the budget did not allow asking the system.
    std::optional<EntryKind> entry(const std::string& path);
    // The canonical form (links, "." and ".." resolved; no length limit applied here); the
    // inner value is absent when the system has none (a part is missing, a link loops).
    std::optional<std::optional<std::string>> canonical(const std::string& path);
    // The text of a link, at most maxBytes; the inner value is absent when it is no link.
    std::optional<std::optional<std::string>> linkText(const std::string& path, size_t maxBytes);

    int64_t budget() const;
    int64_t spent() const;
    int64_t unanswered() const;

    int64_t globWorkLeft() const;
    void spendGlobWork(int64_t units);

    // The first names of a folder in the order the system gives them, at most maxEntries
    // (empty when it cannot be listed).
    std::optional<std::vector<std::string>> listing(const std::string& path, size_t maxEntries);

    // Results that callers above this layer work out from the answers here, kept as long as
    // the answers are, in one table per kind of result. One worked out while questions went
    // unanswered counts as an unanswered question each time it is recalled, as it would when
    // worked out again.
    enum class Memo { resolution, folderSecrets };
    std::optional<std::optional<std::string>> remembered(Memo table, std::string_view key);
    // The same without a copy: null when nothing is remembered, else the value, valid while
    // the cache lives.
    const std::optional<std::string>* recall(Memo table, std::string_view key);
    void remember(Memo table, std::string_view key, std::optional<std::string> value, bool complete);

    // Texts that the layers above work out once for the whole analysis: the environment
    // they come from does not change while a call is judged, and a line of thousands of
    // paths asks for them for every path.
    enum class Fixed { home, resolvedHome };
    const std::string* fixed(Fixed which) const;
    void fix(Fixed which, std::string text);

private:
    struct State;
    std::unique_ptr<State> state_;
    FileQueryCache* outer_;
};

// While one of these is alive the calling thread's questions go straight to the system: for
// answers kept longer than one analysis.
class UncachedFileQueries {
public:
    UncachedFileQueries();
    ~UncachedFileQueries();
    UncachedFileQueries(const UncachedFileQueries&) = delete;
    UncachedFileQueries& operator=(const UncachedFileQueries&) = delete;

private:
    FileQueryCache* suspended_;
};

// The questions of Platform.h through the active cache, or straight to the system without
// one. When the cache's budget is spent, the answer is that of an entry that is not there and
// the question counts as unanswered.
EntryKind queryEntry(const std::string& path);
bool queryExists(const std::string& path);  // following links, as stat does
bool queryIsFolder(const std::string& path);  // following links
// Absent also when the result would not fit the platform's 1025-byte path buffer.
std::optional<std::string> queryCanonicalPath(const std::string& path);
std::optional<std::string> queryLink(const std::string& path, size_t maxBytes = 1024);
std::vector<std::string> queryListing(const std::string& path, size_t maxEntries);
// The glob work the active cache still allows (no bound without one), and the work done.
int64_t globWorkLeft();
void spendGlobWork(int64_t units);
// Questions the active cache has left unanswered so far; 0 without one. Compare the counts
// before and after a piece of work to learn whether it was done in full.
int64_t unansweredQueries();

}  // namespace brask::platform
