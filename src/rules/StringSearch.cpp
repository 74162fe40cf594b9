#include "rules/StringSearch.h"

#include <cstring>

namespace brask::String {

bool fastContains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    // Paths and words are short: there, finding the first byte and comparing the rest beats
    // the set-up of the library's linear-time search, which long texts keep.
    if (text.size() > 256) return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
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
