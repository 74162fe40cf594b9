#include <gtest/gtest.h>

#include <chrono>

#include "model/Regex.h"

namespace brask {
namespace {

using Outcome = Regex::Outcome;

TEST(Regex, CompilesInUnicodeMode) {
    EXPECT_EQ(Regex::compile("(unclosed"), std::nullopt);
    // A single code unit in UTF mode can leave the match in the middle of a character.
    EXPECT_EQ(Regex::compile("a\\C"), std::nullopt);
    auto word = Regex::compile("^\\w+$");
    ASSERT_TRUE(word);
    EXPECT_EQ(word->search("gr\u00fc\u00dfe"), Outcome::matched);
    auto caseless = Regex::compile("(?i)stra\u00dfe");
    EXPECT_EQ(caseless->search("STRASSE"), Outcome::noMatch);  // one letter is not two
    EXPECT_EQ(caseless->search("STRA\u1e9eE"), Outcome::matched);
    EXPECT_EQ(Regex::compile("x")->search(""), Outcome::noMatch);
    EXPECT_EQ(Regex::compile("")->search(""), Outcome::matched);
}

TEST(Regex, InvalidUTF8IsNeverAnError) {
    auto any = Regex::compile("a.c");
    EXPECT_EQ(any->search("\xff" "abc"), Outcome::matched);
    EXPECT_EQ(any->search("a\xff" "c"), Outcome::noMatch);
}

TEST(Regex, FindReportsGroups) {
    auto re = Regex::compile("(://[^/\\s:@]+:)[^@/\\s]+(@)?(x)?");
    auto m = re->find("https://me:pw@host/");
    ASSERT_EQ(m.outcome, Outcome::matched);
    ASSERT_EQ(m.groups.size(), 4u);
    EXPECT_EQ(m.groups[0], std::make_pair(size_t{5}, size_t{14}));
    EXPECT_EQ(m.groups[1], std::make_pair(size_t{5}, size_t{11}));
    EXPECT_EQ(m.groups[2], std::make_pair(size_t{13}, size_t{14}));
    EXPECT_EQ(m.groups[3], std::nullopt);
    EXPECT_EQ(re->find("https://me:pw@host/", 6).outcome, Outcome::noMatch);
}

TEST(Regex, RunawaySearchesStopQuickly) {
    const std::string as(100'000, 'a');
    struct Case {
        const char* pattern;
        std::string subject;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"(a+)+$", as, Outcome::matched},
        {"(a+)+$", as + "!", Outcome::limitHit},  // exponential at one start position
        {"\\w*\\d", as, Outcome::limitHit},       // quadratic over all start positions
        {"[a-z]*[0-9]", as, Outcome::limitHit},
        {"a{3}!", as + "!", Outcome::matched},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Regex::compile(c.pattern)->search(c.subject), c.expected) << c.pattern;
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0) << c.pattern;
    }
}

}  // namespace
}  // namespace brask
