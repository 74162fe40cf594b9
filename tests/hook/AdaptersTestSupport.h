#pragma once
// Comparing whole events: a row names the fields it expects, every other field must hold
// its initial value (absent or empty).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hook/Adapters.h"
#include "model/ActionEvent.h"
#include "model/JSONFile.h"

namespace brask {

// Readable failures for answers.
inline void PrintTo(const HookOutput& o, std::ostream* os) {
    *os << "{stdout=" << o.stdout << " stderr=" << o.stderr << " exit=" << o.exitCode << "}";
}

}  // namespace brask

namespace brask::test {

// The expected JSON form of an event: the fields every event has, overlaid with the row's.
inline json expectedEvent(const json& base, const std::string& fields) {
    json expected = base;
    expected["paths"] = json::array();
    expected["unsafeReasons"] = json::array();
    const json overlay = json::parse(fields);
    for (const auto& [key, value] : overlay.items()) expected[key] = value;
    return expected;
}

inline void expectEvent(const ActionEvent& actual, const json& expected, const std::string& context) {
    json got = actual.toJSON();
    EXPECT_EQ(got, expected) << context << "\n  got:      " << JSONFile::encodeLine(got)
                             << "\n  expected: " << JSONFile::encodeLine(expected);
}

}  // namespace brask::test
