#include "model/Text.h"

#include <cstdint>
#include <cstring>

#include <utf8proc.h>

namespace brask::Text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Length of the valid UTF-8 sequence at pos, or 0 when the bytes there are invalid.
size_t sequenceLength(std::string_view text, size_t pos, char32_t& cp) {
    utf8proc_int32_t value = 0;
    auto remaining = static_cast<utf8proc_ssize_t>(text.size() - pos);
    utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos), remaining, &value);
    if (n <= 0) return 0;
    cp = static_cast<char32_t>(value);
    return static_cast<size_t>(n);
}

bool isCased(char32_t cp) {
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    return utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp) ||
           utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp) ||
           p->category == UTF8PROC_CATEGORY_LT;
}

bool isCaseIgnorable(char32_t cp) {
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    switch (p->category) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_SK: return true;
        default: return cp == '\'' || cp == 0x00B7 || cp == 0x2019 || cp == '.' || cp == ':';
    }
}

}  // namespace

char32_t decodeAt(std::string_view text, size_t& pos) {
    char32_t cp = 0;
    size_t n = sequenceLength(text, pos, cp);
    if (n == 0) {
        ++pos;
        return kReplacement;
    }
    pos += n;
    return cp;
}

void appendUTF8(std::string& out, char32_t codePoint) {
    utf8proc_uint8_t buffer[4];
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(codePoint), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

bool isValidUTF8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Plain ASCII 32 bytes at a time: a megabyte message is mostly that.
        uint64_t block[4];
        if (text.size() - pos >= sizeof block) {
            std::memcpy(block, text.data() + pos, sizeof block);
            if (((block[0] | block[1] | block[2] | block[3]) & kHighBits) == 0) {
                pos += sizeof block;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        size_t n = sequenceLength(text, pos, cp);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

std::string repairUTF8(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out += text[pos++];
            continue;
        }
        appendUTF8(out, decodeAt(text, pos));
    }
    return out;
}

// Walks grapheme cluster boundaries; calls onBoundary(bytePosition) before each cluster
// after the first. Stops early when onBoundary returns false.
template <class F> void forEachBoundary(std::string_view text, F onBoundary) {
    // Up to the first byte beyond ASCII every character stands alone but CR LF, which is
    // one: no need for the Unicode tables, which a call would otherwise fault in to cut a
    // plain summary.
    size_t pos = 0;
    for (; pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80; ++pos) {
        if (pos > 0 && !(text[pos - 1] == '\r' && text[pos] == '\n') && !onBoundary(pos)) return;
    }
    if (pos == text.size()) return;
    // The rest goes to the tables from the last ASCII character on, whose boundary before
    // it is told already: after ASCII alone their state is the one they start in.
    if (pos > 0) --pos;
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t cp = decodeAt(text, pos);
        if (!first &&
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(cp), &state)) {
            if (!onBoundary(start)) return;
        }
        first = false;
        previous = cp;
    }
}

size_t characterCount(std::string_view text) {
    if (text.empty()) return 0;
    size_t count = 1;
    forEachBoundary(text, [&](size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string characterPrefix(std::string_view text, size_t count) {
    if (count == 0) return "";
    size_t seen = 1;
    size_t cut = text.size();
    forEachBoundary(text, [&](size_t at) {
        if (seen == count) {
            cut = at;
            return false;
        }
        ++seen;
        return true;
    });
    return std::string(text.substr(0, cut));
}

bool isASCII(std::string_view text) {
    size_t pos = 0;
    for (uint64_t block; pos + sizeof block <= text.size(); pos += sizeof block) {
        std::memcpy(&block, text.data() + pos, sizeof block);
        if (block & kHighBits) return false;
    }
    for (; pos < text.size(); ++pos)
        if (static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    return true;
}

std::string lowercased(std::string_view text) {
    // Most texts are plain ASCII, where lower case needs no tables.
    if (isASCII(text)) return asciiLowercased(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    bool previousCased = false;  // a cased letter before, skipping case-ignorable ones
    while (pos < text.size()) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            char c = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            out += c;
            ++pos;
            if (isCased(byte)) previousCased = true;
            else if (!isCaseIgnorable(byte)) previousCased = false;
            continue;
        }
        char32_t cp = decodeAt(text, pos);
        if (cp == 0x0130) {
            // The one unconditional special mapping: capital I with dot above.
            out += "i\xCC\x87";
        } else if (cp == 0x03A3) {
            // Final sigma: after a cased letter and not before one.
            size_t look = pos;
            bool followedByCased = false;
            while (look < text.size()) {
                char32_t next = decodeAt(text, look);
                if (isCaseIgnorable(next)) continue;
                followedByCased = isCased(next);
                break;
            }
            appendUTF8(out, previousCased && !followedByCased ? 0x03C2 : 0x03C3);
        } else {
            appendUTF8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
        if (isCased(cp)) previousCased = true;
        else if (!isCaseIgnorable(cp)) previousCased = false;
    }
    return out;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    // Eight bytes at a time: a byte from "A" to "Z" gains 0x20; any other byte, ASCII or
    // not, stays as it is.
    size_t pos = 0;
    for (uint64_t block; pos + sizeof block <= out.size(); pos += sizeof block) {
        std::memcpy(&block, out.data() + pos, sizeof block);
        const uint64_t low7 = block & ~kHighBits;
        const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
        const uint64_t aboveZ = low7 + kOnes * (0x80 - 'Z' - 1);
        const uint64_t upper = atLeastA & ~aboveZ & ~block & kHighBits;
        block |= upper >> 2;
        std::memcpy(out.data() + pos, &block, sizeof block);
    }
    for (; pos < out.size(); ++pos)
        if (out[pos] >= 'A' && out[pos] <= 'Z') out[pos] = static_cast<char>(out[pos] + 32);
    return out;
}

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t found = text.find(separator, start);
        if (found == std::string_view::npos) break;
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    size_t size = parts.empty() ? 0 : separator.size() * (parts.size() - 1);
    for (const auto& part : parts) size += part.size();
    out.reserve(size);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace brask::Text
