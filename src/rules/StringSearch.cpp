#include "rules/StringSearch.h"

#include <cstring>

namespace brask::String {

bool fastContains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    // Paths and words are short, and a path is no longer than the system takes (4,096
    // bytes): there, finding the first byte and comparing the rest beats the library's
    // linear-time search, whose cost per byte is far higher; longer texts keep it.
    if (text.size() > 4096) return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
    // The needles are mostly paths: they are found by their first byte that is not "/".
    size_t anchor = needle.find_first_not_of('/');
    if (anchor == std::string_view::npos) anchor = 0;
    const char* at = text.data() + anchor;
    const char* last = text.data() + (text.size() - needle.size()) + anchor;
    while (at <= last) {
        at = static_cast<const char*>(std::memchr(at, needle[anchor], static_cast<size_t>(last - at) + 1));
        if (!at) return false;
        if (std::memcmp(at - anchor, needle.data(), needle.size()) == 0) return true;
        ++at;
    }
    return false;
}

}  // namespace brask::String
