/*
 * Reads JSON text into nlohmann::json by recursive descent for JSONFile's decoders. parse runs one
 * Reader over the bytes; the Reader builds each value in place inside the caller's value, counts
 * the containers that are open, and past Options::maxDepth either fails or keeps the container as
 * its raw text. On failure or exception parse empties the partial value with release, which clears
 * children before parents. Strings are scanned eight bytes at a time and checked as UTF-8, and
 * numbers become signed, unsigned or floating values as they fit.
 */
#include "model/JSONParser.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace brask::JSONParser {
namespace {

using json = nlohmann::json;

// Multiplying a byte by kOnes repeats it in all eight lanes; kHighs selects the top bit of each
// lane.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes ends a plain run of a string: a quote, a backslash, a
// control character or the start of a multi-byte sequence.
bool blockHasStop(uint64_t w) {
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t backslash = w ^ (kOnes * '\\');
    // (x - kOnes) & ~x marks a lane whose byte in x is zero, meaning a quote or backslash in w;
    // subtracting 0x20 borrows into the top bit for bytes below 0x20; w itself carries the top bit
    // for bytes of 0x80 and up. Borrows can mark extra lanes only when a real stop is present, and
    // any mark just hands the block to the byte-by-byte loop.
    const uint64_t stops = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (w - kOnes * 0x20) | w;
    return (stops & kHighs) != 0;
}

bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Encodes one code point as UTF-8, up to U+10FFFF: 0xE9 gives C3 A9, and U+FFFD gives EF BF BD.
void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Reader {
public:
    Reader(std::string_view bytes, Options options)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), options_(options) {}

    // Every value is built in its place inside `value`, never in a local of its own, so
    // that whatever is left of it when reading fails or runs out of memory is all in
    // `value`, where the caller can release it.
    bool document(json& value) {
        // Only a complete byte order mark is skipped; a leading 0xEF followed by anything else
        // fails, since no JSON value begins with that byte.
        if (p_ < end_ && byte(0) == 0xEF) {
            if (end_ - p_ < 3 || byte(1) != 0xBB || byte(2) != 0xBF) return false;
            p_ += 3;
        }
        if (!readValue(value)) return false;
        skipSpace();
        if (p_ == end_) return true;
        // A NUL byte ends the text as its end would; the nesting limit still counts what
        // follows it, unless deep values are kept anyway.
        if (*p_ != '\0') return false;
        // With keepDeepAsText the tail after a NUL is accepted unread; otherwise a tail nesting
        // past the limit, such as 513 opening brackets under a limit of 512, fails without ever
        // being parsed.
        return options_.keepDeepAsText ||
               nestingDepth(std::string_view(p_, static_cast<size_t>(end_ - p_)), options_.maxDepth) <=
                   options_.maxDepth;
    }

    size_t deepValues() const { return deepValues_; }

private:
    const char* p_;
    const char* end_;
    Options options_;
    int depth_ = 0;
    size_t deepValues_ = 0;

    unsigned char byte(ptrdiff_t offset) const { return static_cast<unsigned char>(p_[offset]); }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool readValue(json& out) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
            case '[':
                // depth_ already at the limit means this container would be one level past it:
                // with 512, the 512th nested array is read, and the 513th is refused or kept as
                // text.
                if (depth_ >= options_.maxDepth) return options_.keepDeepAsText && readDeepAsText(out);
                return *p_ == '{' ? readObject(out) : readArray(out);
            case '"': {
                std::string text;
                if (!readString(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return readLiteral("true", json(true), out);
            case 'f': return readLiteral("false", json(false), out);
            case 'n': return readLiteral("null", json(nullptr), out);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return readNumber(out);
                return false;
        }
    }

    bool readLiteral(std::string_view word, json value, json& out) {
        if (left() < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // The scalar at p_ (a string, a literal or a number), read into scratch space.
    bool skipScalar(std::string& text, json& value) {
        // What lands in text and value is scratch that readDeepAsText reuses and discards; only
        // whether the scalar is well formed matters.
        switch (*p_) {
            case '"': text.clear(); return readString(text);
            case 't': return readLiteral("true", json(true), value);
            case 'f': return readLiteral("false", json(false), value);
            case 'n': return readLiteral("null", json(nullptr), value);
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return readNumber(value);
                return false;
        }
    }

    // The array or object at p_, one level past the limit: checked against the same grammar
    // with a stack of the brackets still owed instead of recursion, and kept as its text.
    // The stack holds at most one byte per byte of the value.
    bool readDeepAsText(json& out) {
        const char* start = p_;
        std::vector<char> owed;
        std::string text;
        json value;
        enum class Next { value, key, separator } next = Next::value;
        do {
            skipSpace();
            if (p_ == end_) return false;
            const char c = *p_;
            if (next == Next::value && (c == '{' || c == '[')) {
                owed.push_back(c == '{' ? '}' : ']');
                ++p_;
                skipSpace();
                // An empty container is closed at once, so [] and {} never ask for a key or a
                // value.
                if (p_ < end_ && *p_ == owed.back()) {
                    ++p_;
                    owed.pop_back();
                    next = Next::separator;
                } else {
                    next = c == '{' ? Next::key : Next::value;
                }
            } else if (next == Next::value) {
                if (!skipScalar(text, value)) return false;
                next = Next::separator;
            } else if (next == Next::key) {
                if (c != '"' || !skipScalar(text, value)) return false;
                skipSpace();
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                next = Next::value;
            } else if (c == ',') {
                ++p_;
                // The innermost owed bracket decides what follows a comma: a key inside an object,
                // a value inside an array. A closer where a value is due fails skipScalar, so [1,]
                // is refused.
                next = owed.back() == '}' ? Next::key : Next::value;
            } else if (c == owed.back()) {
                ++p_;
                owed.pop_back();
            } else {
                return false;
            }
        } while (!owed.empty());
        // The kept string is the raw slice from the opening to the final closing bracket, spaces
        // and escapes included, not re-encoded.
        out = std::string(start, static_cast<size_t>(p_ - start));
        ++deepValues_;
        return true;
    }

    bool readObject(json& out) {
        ++depth_;
        ++p_;
        out = json::object();
        // The member map lives inside out, so each member is read straight into its slot and a
        // half-read value is still inside out for release.
        auto& members = out.get_ref<json::object_t&>();
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            --depth_;
            return true;
        }
        while (true) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!readString(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            auto [place, isNew] = members.try_emplace(std::move(key));
            // The later of two equal keys wins; the earlier value goes without the
            // allocation its destructor would make.
            if (!isNew) release(place->second);
            if (!readValue(place->second)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    bool readArray(json& out) {
        ++depth_;
        ++p_;
        out = json::array();
        auto& elements = out.get_ref<json::array_t&>();
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return true;
        }
        while (true) {
            // Each element is appended first and then read into its slot, for the same reason as
            // members.
            if (!readValue(elements.emplace_back())) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    // The code unit of "\uXXXX" at the given offset, or -1.
    int escapeUnit(size_t offset) const {
        if (left() < offset + 6 || p_[offset] != '\\' || p_[offset + 1] != 'u') return -1;
        int unit = 0;
        for (size_t k = offset + 2; k < offset + 6; ++k) {
            int h = hexValue(static_cast<unsigned char>(p_[k]));
            if (h < 0) return -1;
            unit = unit * 16 + h;
        }
        return unit;
    }

    // p_ at the backslash of "\u".
    bool readUnicodeEscape(std::string& out) {
        const int unit = escapeUnit(0);
        if (unit < 0) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapeUnit(6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendCodePoint(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                                         (static_cast<uint32_t>(low) - 0xDC00));
                p_ += 12;
                return true;
            }
            if (!options_.replaceLoneSurrogates) return false;
            appendCodePoint(out, 0xFFFD);
            // Only the lone surrogate's own six bytes are used, so any escape after it is read on
            // its own.
            p_ += 6;
            return true;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (!options_.replaceLoneSurrogates) return false;
            appendCodePoint(out, 0xFFFD);
            p_ += 6;
            return true;
        }
        appendCodePoint(out, static_cast<uint32_t>(unit));
        p_ += 6;
        return true;
    }

    bool readEscape(std::string& out) {
        if (left() < 2) return false;
        char replacement;
        switch (p_[1]) {
            case '"': replacement = '"'; break;
            case '\\': replacement = '\\'; break;
            case '/': replacement = '/'; break;
            case 'b': replacement = '\b'; break;
            case 'f': replacement = '\f'; break;
            case 'n': replacement = '\n'; break;
            case 'r': replacement = '\r'; break;
            case 't': replacement = '\t'; break;
            case 'u': return readUnicodeEscape(out);
            default: return false;
        }
        out += replacement;
        p_ += 2;
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    bool readMultiByte(std::string& out) {
        const unsigned char lead = byte(0);
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        // The second byte's range rules out overlong forms (C0, C1, E0 below A0, F0 below 90),
        // UTF-16 surrogates (ED above 9F) and code points past U+10FFFF (F4 above 8F, F5 and up).
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (left() < length || !inRange(byte(1), low, high)) return false;
        for (size_t k = 2; k < length; ++k)
            if (!inRange(byte(static_cast<ptrdiff_t>(k)), 0x80, 0xBF)) return false;
        out.append(p_, length);
        p_ += length;
        return true;
    }

    // The length of the raw text up to the string's closing quote (or the end): the decoded
    // string is never longer, so a long string is given its room once.
    size_t rawLength() const {
        const char* at = p_;
        while (at < end_) {
            const void* stop = std::memchr(at, '"', static_cast<size_t>(end_ - at));
            if (!stop) return static_cast<size_t>(end_ - p_);
            const char* quote = static_cast<const char*>(stop);
            size_t backslashes = 0;
            while (quote - backslashes > p_ && quote[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') ++backslashes;
            if (backslashes % 2 == 0) return static_cast<size_t>(quote - p_);
            at = quote + 1;
        }
        return static_cast<size_t>(end_ - p_);
    }

    bool readString(std::string& out) {
        ++p_;
        if (constexpr size_t kLong = 256; end_ - p_ > static_cast<ptrdiff_t>(kLong)) {
            // Only worth a second look for strings that outgrow a few doublings.
            const char* quote = static_cast<const char*>(std::memchr(p_, '"', kLong));
            if (!quote) out.reserve(rawLength());
        }
        while (true) {
            const char* run = p_;
            while (end_ - p_ >= 8) {
                uint64_t block;
                std::memcpy(&block, p_, sizeof block);
                if (blockHasStop(block)) break;
                p_ += 8;
            }
            while (p_ < end_ && isPlain(byte(0))) ++p_;
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) return false;
            const unsigned char c = byte(0);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!readEscape(out)) return false;
            } else if (c < 0x20) {
                return false;
            } else if (!readMultiByte(out)) {
                return false;
            }
        }
    }

    bool readDigits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > start;
    }

    bool readNumber(json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return false;
        // A leading zero stands alone: in 012 the number ends after the 0, and the caller then
        // rejects the 12 that follows.
        if (*p_ == '0') {
            ++p_;
        } else if (!readDigits()) {
            return false;
        }
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!readDigits()) return false;
            integral = false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!readDigits()) return false;
            integral = false;
        }
        // Only text with no fraction or exponent is tried as an integer, so 30.0 and 3e1 become
        // doubles, and an integer beyond 64 bits falls back to the float path.
        if (integral && readInteger(std::string_view(start, static_cast<size_t>(p_ - start)), negative, out))
            return true;
        return readFloat(std::string_view(start, static_cast<size_t>(p_ - start)), out);
    }

    // False when the value does not fit its 64-bit type: it is then read as a float.
    static bool readInteger(std::string_view text, bool negative, json& out) {
        if (negative) text.remove_prefix(1);
        const uint64_t limit = negative ? uint64_t{1} << 63 : UINT64_MAX;
        uint64_t value = 0;
        for (char c : text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            // The check comes before the multiplication so value never wraps: for
            // 18446744073709551616 the last digit 6 meets a bound of 1844674407370955160 and the
            // text goes to readFloat, while ...615 passes as UINT64_MAX.
            if (value > (limit - digit) / 10) return false;
            value = value * 10 + digit;
        }
        if (negative)
            out = value == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(value);
        else
            out = value;
        return true;
    }

    // The C library's conversion, given the current locale's decimal point.
    static bool readFloat(std::string_view text, json& out) {
        std::string token(text);
        // strtod follows the LC_NUMERIC locale, where a comma point would read "1.5" as 1, so the
        // locale's point is swapped in first.
        const char point = *std::localeconv()->decimal_point;
        for (char& c : token)
            if (c == '.') c = point;
        const double value = std::strtod(token.c_str(), nullptr);
        // Overflow to infinity fails the whole parse; JSONFile's decoders then rewrite such
        // numbers and try again.
        if (!std::isfinite(value)) return false;
        out = value;
        return true;
    }
};

}  // namespace

std::optional<json> parse(std::string_view bytes, Options options, size_t* deepValues) {
    if (deepValues) *deepValues = 0;
    json value;
    try {
        Reader reader(bytes, options);
        if (reader.document(value)) {
            if (deepValues) *deepValues = reader.deepValues();
            return std::optional<json>(std::move(value));
        }
    } catch (...) {
        // Only memory exhaustion throws here.
        release(value);
        throw;
    }
    release(value);
    return std::nullopt;
}

// Children are emptied before their parent is cleared, so nothing nested is left when each is
// destroyed; recursion goes as deep as the value, and the Reader never builds one past maxDepth.
void release(json& value) noexcept {
    if (value.is_array()) {
        auto& elements = value.get_ref<json::array_t&>();
        for (auto& element : elements) release(element);
        elements.clear();
    } else if (value.is_object()) {
        auto& members = value.get_ref<json::object_t&>();
        for (auto& member : members) release(member.second);
        members.clear();
    }
}

// JSONFile::read keeps a guard alive while fromJSON runs, so the parsed value is emptied only
// after the record has been built.
Released::~Released() { release(value_); }

int nestingDepth(std::string_view bytes, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                // Brackets inside strings are skipped. The scan returns as soon as the deepest
                // level passes the limit: [[[ with a limit of 2 gives 3 after three bytes.
                // Unmatched closers push depth below zero without changing the deepest level.
                if (deepest > limit) return deepest;
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return deepest;
}

}  // namespace brask::JSONParser
