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

// `deepValues`, when given, is set to the number of values kept as text. Running out of
// memory throws std::bad_alloc, with what was read so far already released: text that
// could not be read for want of memory is not text that is no JSON.
std::optional<nlohmann::json> parse(std::string_view bytes, Options options, size_t* deepValues = nullptr);

// Empties an array or object from the innermost values out. The library's destructor of a
// nested value first allocates a list of its children, and out of memory that allocation
// ends the process (a destructor may not throw); emptied this way nothing is allocated.
// Recursive: meant for values no deeper than a reader's limit.
void release(nlohmann::json& value) noexcept;

// Releases a value when it goes out of scope, also when an exception unwinds past it.
class Released {
public:
    explicit Released(nlohmann::json& value) : value_(value) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released();

private:
    nlohmann::json& value_;
};

// Deepest nesting of arrays and objects, not counting brackets inside strings; stops
// counting once past the limit.
int nestingDepth(std::string_view bytes, int limit);

}  // namespace brask::JSONParser
