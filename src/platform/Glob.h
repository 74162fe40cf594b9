#pragma once
// Bounded matching of a glob(3) pattern against the disk: "*", "?", "[...]" and backslash
// escapes per path component, no tilde or brace expansion, names beginning with "." matched
// only by a pattern component that begins with "." (unless asked to match them as any other
// name). A huge folder costs no more than the bounds, whatever it holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brask::platform {

struct GlobResult {
    std::vector<std::string> paths;  // sorted, at most the limit
    bool exhausted = false;          // the entry budget ran out before the search was done
    bool overBudget = false;         // so did the glob work of the analysis (globWorkLeft)
};

// Whether one name matches an fnmatch(3) pattern (no flags), both read as UTF-8 whatever
// locale the process or thread has: "?" and a bracket expression stand for one character.
// As in fnmatch(3), a text ends at its first NUL byte.
bool nameMatches(std::string_view pattern, std::string_view name);

// Matches the pattern on disk, returning at most `limit` paths and reading at most
// `maxEntries` folder entries in all, nor more than the analysis's glob work allows
// (FileQueryCache.h), which the folders opened, the entries read and the paths looked up
// spend. Unreadable folders are passed over. With `dotNames` a wildcard also matches names
// beginning with "." (never "." and ".." themselves), as the glob libraries some agents use do.
GlobResult globPaths(const std::string& pattern, size_t limit, size_t maxEntries, bool dotNames = false);

}  // namespace brask::platform
