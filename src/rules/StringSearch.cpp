#include "rules/StringSearch.h"

#include <cstring>

namespace brask::String {

bool fastContains(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace brask::String
