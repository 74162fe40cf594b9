#pragma once
// Reading JSON text into values. The general-purpose reader looks at one byte at a time
// through several layers and takes about 80 instructions per byte of a string; the hook
// reads messages of up to a megabyte on every tool call, so this reader scans plain runs
// of a string eight bytes at a time and appends them whole. It accepts exactly what the
// general-purpose reader accepts in its strict, non-throwing mode, and gives the same
// values: a byte-order mark at the start, a NUL byte after the value ending the text,
// non-negative integers as unsigned, overflowing integers as floating point, a float that
// overflows refused, and the last of two equal keys kept.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brask::JSONParser {

struct Options {
    // Nesting of arrays and objects deeper than this refuses the whole text.
    int maxDepth = 512;
    // "\uXXXX" escapes of unpaired UTF-16 surrogates read as U+FFFD instead of refusing.
    bool replaceLoneSurrogates = false;
    // An array or object that would nest deeper than maxDepth is checked without recursion
    // and kept as a string holding its JSON text, instead of refusing the whole text.
    bool keepDeepAsText = false;
};

// `deepValues`, when given, is set to the number of values kept as text.
std::optional<nlohmann::json> parse(std::string_view bytes, Options options, size_t* deepValues = nullptr);

// Deepest nesting of arrays and objects, not counting brackets inside strings; stops
// counting once past the limit.
int nestingDepth(std::string_view bytes, int limit);

}  // namespace brask::JSONParser
