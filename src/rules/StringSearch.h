#pragma once
// Byte-wise substring search, used on every path and command line the rules look at.

#include <string_view>

namespace brask::String {

// True when the needle's bytes occur in the text's bytes (exact, case-sensitive); the
// empty needle occurs in every text.
bool fastContains(std::string_view text, std::string_view needle);

}  // namespace brask::String
