#pragma once
// Keeps secrets out of what the system stores and sends: summaries and reasons pass
// through here before they reach the event log or the desktop app.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pcre2.h>

namespace brask::Redactor {

// Four BULLET characters.
inline constexpr std::string_view mask = "\u2022\u2022\u2022\u2022";

struct Pattern {
    // Compiled once, never freed or changed while the process runs.
    const pcre2_code* re = nullptr;
    // The group written in front of the mask; absent: the whole match becomes the mask.
    std::optional<int> keepGroup;
};

// The masking patterns in the order they are applied. Built on first use, safely from any
// number of threads.
const std::vector<Pattern>& patterns();

// The text cut to `limit` user-perceived characters (plus "…" when it was longer), then
// with every secret masked. A negative limit counts as 0.
std::string redact(std::string_view text, int64_t limit);

// True when masking the whole, uncut text would change it.
bool containsSecret(std::string_view text);

}  // namespace brask::Redactor
