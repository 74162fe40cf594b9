#pragma once
// Unicode text helpers. "Characters" in user-facing limits are user-perceived characters
// (extended grapheme clusters); lower case is full Unicode lower-casing.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brask::Text {

bool isValidUTF8(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string repairUTF8(std::string_view text);
// Number of user-perceived characters.
size_t characterCount(std::string_view text);
// The first `count` user-perceived characters; the whole text when it has no more.
std::string characterPrefix(std::string_view text, size_t count);
// Full Unicode lower case (invalid sequences become U+FFFD).
std::string lowercased(std::string_view text);
// Lower case of ASCII letters only.
std::string asciiLowercased(std::string_view text);
// The text without any of the blank characters at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");
// The parts between separators, empty ones included: "a,,b" gives "a", "", "b".
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// Decodes one code point at `pos` and advances it; invalid bytes give U+FFFD and advance
// by one byte.
char32_t decodeAt(std::string_view text, size_t& pos);
void appendUTF8(std::string& out, char32_t codePoint);

// Equality with a string literal, compared in line: the library's comparison is a call, and
// the rules compare every command of a line that can hold thousands with many names.
template <size_t N>
bool is(std::string_view text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

}  // namespace brask::Text
