/*
 * Wraps JSONParser and nlohmann::json into the system's coders, typed value readers and file
 * helpers. Decoding parses once and, only when that fails, rewrites numbers too large for a double
 * and parses again. decodeForeign first repairs invalid UTF-8, then parses with lone surrogates
 * replaced and over-deep values kept as text. Fields pulls typed values out of one object and
 * keeps a single failure flag that a record's fromJSON checks after reading everything.
 */
#include "model/JSONFile.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <system_error>

#include "model/JSONParser.h"
#include "model/Paths.h"
#include "model/Text.h"

namespace brask::JSONFile {
namespace {

// The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing, and the
// false keeps non-ASCII characters as raw UTF-8 rather than escapes; an indent of -1 gives one
// compact line.
std::string dump(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Whether the text is one number as JSON writes it: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool isJSONNumber(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (!digits()) return false;
    // The comma expression consumes the point and then demands digits after it, so "1." fails
    // while "1.5" goes on.
    if (i < t.size() && t[i] == '.' && (++i, !digits())) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // Leftover text fails: "01" stops after the zero with "1" unread.
    return i == t.size();
}

// Whether a JSON number token lies beyond the largest finite double: its conversion in the
// C locale overflows to infinity. (The library's floating-point from_chars would do, but it
// brings in the maths library, whose loading costs every hook call more than a tenth of a
// millisecond.)
bool tooLargeForDouble(std::string_view token) {
    if (!isJSONNumber(token)) return false;
    // The C locale is made once for the process so "." is always the decimal point; if it cannot
    // be made, nothing counts as too large and no number is rewritten.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0)) return false;
    const std::string text(token);
    // Only overflow counts: 1e-400 converts to zero, so it is left for the parser, which accepts
    // it.
    return std::isinf(strtod_l(text.c_str(), nullptr, cLocale));
}

// The text with every number too large for a double written as the largest power of ten
// that is not; absent when there is none. Such numbers are valid JSON that the parser
// refuses, and no field of ours can take them anyway.
std::optional<std::string> tameHugeNumbers(std::string_view bytes) {
    std::string out;
    bool changed = false;
    bool inString = false;
    size_t copiedUpTo = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        // Outside strings a number can only start with '-' or a digit; the token runs to the first
        // character no number contains, so in [1e400,2] it is "1e400".
        if (c != '-' && (c < '0' || c > '9')) continue;
        size_t end = bytes.find_first_not_of("0123456789+-.eE", i);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view token = bytes.substr(i, end - i);
        if (tooLargeForDouble(token)) {
            // Everything since the last rewrite is copied in one piece before the replacement: for
            // [1e400,2], out becomes "[1e308" and copying resumes at the comma.
            out.append(bytes.substr(copiedUpTo, i - copiedUpTo));
            out += token.front() == '-' ? "-1e308" : "1e308";
            copiedUpTo = end;
            changed = true;
        }
        i = end - 1;
    }
    if (!changed) return std::nullopt;
    out.append(bytes.substr(copiedUpTo));
    return out;
}

std::optional<json> parsed(std::string_view bytes, bool foreign, size_t* deepValues) {
    return JSONParser::parse(
        bytes, {.maxDepth = kMaxDepth, .replaceLoneSurrogates = foreign, .keepDeepAsText = foreign}, deepValues);
}

std::optional<json> decodeTaming(std::string_view bytes, bool foreign, size_t* deepValues = nullptr) {
    if (auto value = parsed(bytes, foreign, deepValues)) return value;
    // Well-formed input costs one parse; the rewrite scan and a second parse happen only after a
    // failure.
    if (auto tamed = tameHugeNumbers(bytes)) return parsed(*tamed, foreign, deepValues);
    return std::nullopt;
}

bool allDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

int number(std::string_view text) {
    int n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return n;
}

std::string twoDigits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string encode(const json& value) {
    std::string text = dump(value, 2);
    // "/" appears in JSON text only inside strings, so every one of them is escaped here.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::string encodeLine(const json& value) { return dump(value, -1); }

std::optional<json> decode(std::string_view bytes) {
    try {
        // Out of memory counts as not JSON here, whereas decodeForeign lets std::bad_alloc
        // through.
        return decodeTaming(bytes, false);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<json> decodeForeign(std::string_view bytes, size_t* deepValues) {
    std::optional<std::string> repaired;
    // Valid text is parsed where it lies; only invalid text is copied into a repaired string.
    if (!Text::isValidUTF8(bytes)) repaired = Text::repairUTF8(bytes);
    return decodeTaming(repaired ? std::string_view(*repaired) : bytes, true, deepValues);
}

std::string formatDate(Date date) {
    auto c = platform::utcCalendar(date);
    std::string year = std::to_string(c.year);
    while (year.size() < 4) year.insert(0, "0");
    return year + "-" + twoDigits(c.month) + "-" + twoDigits(c.day) + "T" + twoDigits(c.hour) + ":" +
           twoDigits(c.minute) + ":" + twoDigits(c.second) + "Z";
}

std::optional<Date> parseDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ssZ, exactly.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    auto hour = text.substr(11, 2), minute = text.substr(14, 2), second = text.substr(17, 2);
    for (auto part : {year, month, day, hour, minute, second})
        if (!allDigits(part)) return std::nullopt;
    platform::CalendarTime c;
    c.year = number(year);
    c.month = number(month);
    c.day = number(day);
    c.hour = number(hour);
    c.minute = number(minute);
    c.second = number(second);
    // A second of 60 is refused.
    if (c.second > 59) return std::nullopt;
    auto date = platform::fromUTCCalendar(c);
    // Reject days that do not exist (such as February 30) rather than rolling them over.
    if (!date || platform::utcCalendar(*date).day != c.day) return std::nullopt;
    return date;
}

std::optional<std::string> stringValue(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
}

std::optional<int64_t> int64Value(const json& value) {
    // nlohmann::json counts unsigned numbers as integers too, so they are kept out here and
    // range-checked below, where 2^63 and above give absent.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A float must be finite and whole: 30.0 and 3e1 give 30, while 30.5 gives absent.
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // 2^63 itself is out of range; -2^63 is in.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<bool> boolValue(const json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<Date> dateValue(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return parseDate(value.get_ref<const std::string&>());
}

std::optional<std::vector<std::string>> stringListValue(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        // One element of another type fails the list: ["a", 1] gives absent, not ["a"].
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

const json& Fields::raw(const char* key, bool required) {
    // A static null keeps the returned reference valid; callers treat a null stored under the key
    // the same as a missing key.
    static const json null;
    if (!object_.is_object()) {
        ok_ = false;
        return null;
    }
    auto it = object_.find(key);
    if (it == object_.end()) {
        if (required) ok_ = false;
        return null;
    }
    return *it;
}

std::optional<std::string> readFileBytes(const std::string& path) { return platform::readFile(path); }

void writeBytes(const std::string& bytes, const std::string& path) {
    // Paths::ensureSupport runs before every write, and a failed write throws before the mode is
    // touched.
    Paths::ensureSupport();
    int error = platform::writeFileAtomically(path, bytes);
    if (error != 0) throw std::system_error(error, std::generic_category(), path);
    platform::setMode(path, 0600);
}

}  // namespace brask::JSONFile
