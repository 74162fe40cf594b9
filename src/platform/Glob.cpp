#include "platform/Glob.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <string_view>
#include <sys/stat.h>

#include "platform/FileQueryCache.h"
#include "platform/Locale.h"

namespace brask::platform {
namespace {

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool hasMagic(std::string_view segment) {
    for (size_t k = 0; k < segment.size(); ++k) {
        char c = segment[k];
        if (c == '\\') {
            ++k;
            continue;
        }
        if (c == '*' || c == '?' || c == '[') return true;
    }
    return false;
}

// A segment without wildcards, its backslash escapes removed.
std::string unescaped(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (size_t k = 0; k < segment.size(); ++k) {
        if (segment[k] == '\\' && k + 1 < segment.size()) ++k;
        out += segment[k];
    }
    return out;
}

class Globber {
public:
    Globber(size_t limit, size_t maxEntries, bool dotNames) : limit_(limit), maxEntries_(maxEntries), dotNames_(dotNames) {}

    GlobResult run(std::string_view pattern) {
        if (limit_ > 0) expand("", pattern);
        std::sort(result_.paths.begin(), result_.paths.end());
        return std::move(result_);
    }

private:
    size_t limit_;
    size_t maxEntries_;
    bool dotNames_;
    size_t entriesRead_ = 0;
    GlobResult result_;

    bool done() const { return result_.paths.size() >= limit_ || result_.exhausted; }

    // Copies literal segments onto the path until a segment with wildcards, which is then
    // matched against the folder's entries.
    void expand(std::string path, std::string_view rest) {
        for (;;) {
            if (rest.empty()) {
                if (!spend(FileQueryCache::kGlobLookupCost)) return;
                struct stat st;
                if (::lstat(path.c_str(), &st) == 0) result_.paths.push_back(std::move(path));
                return;
            }
            size_t segmentStart = rest.find_first_not_of('/');
            if (segmentStart == std::string_view::npos) {
                path += rest;
                rest = {};
                continue;
            }
            path += rest.substr(0, segmentStart);
            rest.remove_prefix(segmentStart);
            size_t segmentEnd = std::min(rest.find('/'), rest.size());
            std::string_view segment = rest.substr(0, segmentEnd);
            rest.remove_prefix(segmentEnd);
            if (!hasMagic(segment)) {
                path += unescaped(segment);
                continue;
            }
            matchFolder(path, std::string(segment), rest);
            return;
        }
    }

    // Takes units of the analysis's glob work; false, with the search given up, when it is spent.
    bool spend(int64_t units) {
        if (result_.overBudget) return false;
        if (globWorkLeft() < units) {
            result_.exhausted = result_.overBudget = true;
            return false;
        }
        spendGlobWork(units);
        return true;
    }

    void matchFolder(const std::string& path, const std::string& segment, std::string_view rest) {
        // With no entry left to read, the folder is not opened.
        if (entriesRead_ >= maxEntries_) {
            result_.exhausted = true;
            return;
        }
        if (!spend(FileQueryCache::kGlobOpenCost)) return;
        DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
        if (dir == nullptr) return;
        std::vector<std::string> names;
        // The entries are paid for together once read.
        const int64_t allowed = globWorkLeft();
        int64_t read = 0;
        while (struct dirent* entry = ::readdir(dir)) {
            if (entriesRead_ >= maxEntries_) {
                result_.exhausted = true;
                break;
            }
            if (read >= allowed) {
                result_.exhausted = result_.overBudget = true;
                break;
            }
            ++read;
            ++entriesRead_;
            const char* name = entry->d_name;
            // A leading period is matched only by a leading period, unless names beginning
            // with one are asked for; then the folder itself and its parent never are.
            if (name[0] == '.') {
                const bool selfOrParent = name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
                if (dotNames_ ? selfOrParent : segment[0] != '.') continue;
            }
            if (::fnmatch(segment.c_str(), name, 0) == 0) names.emplace_back(name);
        }
        ::closedir(dir);
        spendGlobWork(read);
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (result_.paths.size() >= limit_ || result_.overBudget) return;
            expand(path + name, rest);
        }
    }
};

}  // namespace

bool nameMatches(std::string_view pattern, std::string_view name) {
    const std::string patternText(pattern);
    const std::string nameText(name);
    // ASCII texts match alike in every locale that reads UTF-8 or single bytes; the UTF-8
    // locale is loaded from disk, which a call that never meets anything else should not pay.
    ScopedLocale locale(isASCII(pattern) && isASCII(name) ? LocaleKind::plain : LocaleKind::utf8);
    return ::fnmatch(patternText.c_str(), nameText.c_str(), 0) == 0;
}

GlobResult globPaths(const std::string& pattern, size_t limit, size_t maxEntries, bool dotNames) {
    // No path holds a NUL byte; the C calls would see only the text before it.
    if (pattern.find('\0') != std::string::npos) return {};
    ScopedLocale utf8(LocaleKind::utf8);
    return Globber(limit, maxEntries, dotNames).run(pattern);
}

}  // namespace brask::platform
