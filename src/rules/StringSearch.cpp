#include "rules/StringSearch.h"

#include <cstring>

namespace brask::String {

bool fastContains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    // Paths and words are short: there, finding the first byte and comparing the rest beats
    // the set-up of the library's linear-time search, which long texts keep.
    if (text.size() > 256) return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
    const char* at = text.data();
    const char* last = text.data() + (text.size() - needle.size());
    while (at <= last) {
        at = static_cast<const char*>(std::memchr(at, needle.front(), static_cast<size_t>(last - at) + 1));
        if (!at) return false;
        if (std::memcmp(at + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
        ++at;
    }
    return false;
}

}  // namespace brask::String
