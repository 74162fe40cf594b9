#include <gtest/gtest.h>

#include <clocale>

#include "platform/Glob.h"

namespace brask {
namespace {

// A name matches as UTF-8 text whatever locale the process runs in: the hook sets none, and
// the app may run in any.
TEST(NameMatches, ReadsBothTextsAsUTF8InAnyLocale) {
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const std::vector<Row> rows = {
        {"id_*", "id_rsa", true},
        {"*.pem", "server.pem", true},
        {"*.pem", "server.pem.bak", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "dx", true},
        {"?.key", "\xc3\xa9.key", true},          // one "?" for "é", two bytes
        {"[\xc3\xa9]t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
        {"[!a]x", "\xc3\xa9x", true},
        {"*\xe2\x82\xac", "price\xe2\x82\xac", true},
        {"?", "\xff", true},                      // a byte that is no UTF-8 stays one character
        {"[[:alpha:]]", "a", true},
        {"[[:digit:]]", "a", false},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(locale) + ": " + row.pattern + " / " + row.name);
            EXPECT_EQ(platform::nameMatches(row.pattern, row.name), row.matches);
        }
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace brask
