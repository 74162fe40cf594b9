#pragma once
// The JSON coders every record of the system goes through, and reading and writing the
// support folder's own JSON files.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Enums.h"
#include "model/JSONParser.h"
#include "platform/Platform.h"
#include "platform/ProcessMemory.h"

namespace brask {

using json = nlohmann::json;
using Date = platform::Date;

namespace JSONFile {

// Nesting deeper than this is refused by decode and kept as text by decodeForeign, so no
// message can exhaust the stack of anything that walks the value.
inline constexpr int kMaxDepth = 512;

// Pretty layout for the support folder's files: keys sorted, "/" escaped.
std::string encode(const json& value);
// One line for log lines and socket messages: keys sorted, "/" left alone, no line break.
std::string encodeLine(const json& value);
// Parses any JSON value; absent for anything that is not JSON or nests too deeply, and
// for text too large for the memory left.
std::optional<json> decode(std::string_view bytes);
// Like decode, for messages from other programs and for our own files, where one bad byte
// must not cost the rest: invalid UTF-8 and escapes of unpaired UTF-16 surrogates are read
// as U+FFFD, and an array or object nested deeper than kMaxDepth is kept as a string of its
// JSON text. `deepValues`, when given, is set to the number of values so kept: what they
// hold could not be looked at. Running out of memory throws std::bad_alloc: the caller
// tells an unreadable message from one it could not afford to read.
std::optional<json> decodeForeign(std::string_view bytes, size_t* deepValues = nullptr);

// Dates are "2025-03-04T05:06:07Z": UTC, whole seconds.
std::string formatDate(Date date);
std::optional<Date> parseDate(std::string_view text);

// Typed reading of single values. Each gives absent for a value of another type.
std::optional<std::string> stringValue(const json& value);
// A whole number in the signed 64-bit range: 30, 30.0 and 3e1 all read as 30.
std::optional<int64_t> int64Value(const json& value);
std::optional<bool> boolValue(const json& value);
std::optional<Date> dateValue(const json& value);
std::optional<std::vector<std::string>> stringListValue(const json& value);

// Strict reading of a record's fields: a required key that is missing, null or of the
// wrong type, or an optional key of the wrong type, marks the whole record as failed.
class Fields {
public:
    explicit Fields(const json& object) : object_(object), ok_(object.is_object()) {}
    bool ok() const { return ok_; }

    std::string string(const char* key) { return required(key, stringValue); }
    std::optional<std::string> optionalString(const char* key) { return optional(key, stringValue); }
    int64_t int64(const char* key) { return required(key, int64Value); }
    std::optional<int64_t> optionalInt64(const char* key) { return optional(key, int64Value); }
    bool boolean(const char* key) { return required(key, boolValue); }
    std::optional<bool> optionalBoolean(const char* key) { return optional(key, boolValue); }
    Date date(const char* key) { return required(key, dateValue); }
    std::optional<Date> optionalDate(const char* key) { return optional(key, dateValue); }
    std::vector<std::string> stringList(const char* key) { return required(key, stringListValue); }
    std::optional<std::vector<std::string>> optionalStringList(const char* key) {
        return optional(key, stringListValue);
    }
    template <class E> E enumeration(const char* key) { return required(key, enumFromJSON<E>); }
    template <class E> std::optional<E> optionalEnumeration(const char* key) {
        return optional(key, enumFromJSON<E>);
    }
    // The raw value under a key (null when missing); marks failure when required and missing.
    const json& raw(const char* key, bool required);
    void fail() { ok_ = false; }

private:
    template <class F> auto required(const char* key, F read) -> typename decltype(read(json()))::value_type {
        using T = typename decltype(read(json()))::value_type;
        const json& value = raw(key, true);
        if (!ok_ || value.is_null()) {
            ok_ = false;
            return T{};
        }
        auto result = read(value);
        if (!result) {
            ok_ = false;
            return T{};
        }
        return *result;
    }
    template <class F> auto optional(const char* key, F read) -> decltype(read(json())) {
        const json& value = raw(key, false);
        if (value.is_null()) return std::nullopt;
        auto result = read(value);
        if (!result) ok_ = false;
        return result;
    }

    const json& object_;
    bool ok_;
};

// The value of the given record type decoded leniently (decodeForeign) from the whole
// file, or absent on any problem. T provides `static std::optional<T> fromJSON(const json&)`.
template <class T> std::optional<T> read(const std::string& path);
// Writes the value pretty-printed, atomically, then makes the file private (0600). Throws
// std::system_error with the platform's error when the write fails.
void writeBytes(const std::string& bytes, const std::string& path);
template <class T> void write(const T& value, const std::string& path) { writeBytes(encode(value.toJSON()), path); }

std::optional<std::string> readFileBytes(const std::string& path);

template <class T> std::optional<T> read(const std::string& path) {
    try {
        auto bytes = readFileBytes(path);
        if (!bytes) return std::nullopt;
        auto value = decodeForeign(*bytes);
        if (!value) return std::nullopt;
        bytes.reset();
        JSONParser::Released released(*value);
        return T::fromJSON(*value);
    } catch (const std::exception&) {
        // Out of memory on a huge file: the file counts as unreadable, and the call goes on.
        platform::holdRoomAgain();
        return std::nullopt;
    }
}

}  // namespace JSONFile
}  // namespace brask
