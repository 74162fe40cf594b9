#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

TEST(Regex, ICUEscapesAreRewrittenForPCRE2) {
    struct Case {
        std::string icu;
        std::string pcre;
    };
    const std::vector<Case> cases = {
        {R"(\u0041)", R"(\x{41})"},
        {R"(\u00e9\u00E9)", R"(\x{E9}\x{E9})"},
        {R"(\U0001F600)", R"(\x{1F600})"},
        {R"(\uD83D\uDE00)", R"(\x{1F600})"},
        {R"(\ud83d\u0041)", R"(\x{D83D}\x{41})"},
        {R"([\u0041-\u005A\u005D\u002D])", R"([\x{41}-\x{5A}\x{5D}\x{2D}])"},
        {R"(\u002A+)", R"(\x{2A}+)"},
        {R"(\\u0041)", R"(\\u0041)"},
        {R"(\\\u0041)", R"(\\\x{41})"},
        {R"(\Q\u0041\E\u0041)", R"(\Q\u0041\E\x{41})"},
        {R"(\Q\u0041)", R"(\Q\u0041)"},
        {R"(\N{CJK UNIFIED IDEOGRAPH-4E2D})", R"(\x{4E2D})"},
        {R"(\N{cjk compatibility ideograph-2F800})", R"(\x{2F800})"},
        {R"(\N{HANGUL SYLLABLE GAG}\N{HANGUL SYLLABLE A}\N{HANGUL SYLLABLE HIH})", R"(\x{AC01}\x{C544}\x{D7A3})"},
        {R"(\N{LATIN SMALL LETTER A})", R"(\N{LATIN SMALL LETTER A})"},
        {R"(\N)", R"(\N)"},
        {R"(\u004)", R"(\u004)"},
        {R"(\U0041)", R"(\U0041)"},
        {R"(\x{41}\d\b\))", R"(\x{41}\d\b\))"},
        {"caf\u00e9\\", "caf\u00e9\\"},
        {"\\", "\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(Regex::fromICU(c.icu), c.pcre) << c.icu;

    struct Search {
        std::string pattern;
        std::string subject;
        std::optional<Outcome> outcome;  // absent: does not compile
    };
    const std::vector<Search> searches = {
        {R"(\u0063url)", "curl x", Outcome::matched},
        {R"([\u0041-\u005A]{3})", "xABCx", Outcome::matched},
        {R"([\u0041-\u005A]{3})", "abc", Outcome::noMatch},
        {R"(a[\u005D]b)", "a]b", Outcome::matched},
        {R"(\uD83D\uDE00)", "\U0001F600", Outcome::matched},
        {R"(\U0001F600)", "\U0001F600", Outcome::matched},
        {R"(\N{HANGUL SYLLABLE HAN})", "\uD55C", Outcome::matched},
        {R"(\\u0041)", "\\u0041", Outcome::matched},
        {R"(\\u0041)", "A", Outcome::noMatch},
        {R"(\uD800)", "", std::nullopt},
        {R"(\U00110000)", "", std::nullopt},
        {R"(\N{LATIN SMALL LETTER A})", "", std::nullopt},
    };
    for (const auto& c : searches) {
        auto regex = Regex::compile(Regex::fromICU(c.pattern));
        ASSERT_EQ(regex.has_value(), c.outcome.has_value()) << c.pattern;
        if (regex) {
            EXPECT_EQ(regex->search(c.subject), *c.outcome) << c.pattern;
        }
    }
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
    const std::string shorter(Regex::longSubjectBytes - 1, 'a');
    struct Case {
        const char* pattern;
        std::string subject;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"(a+)+$", as, Outcome::matched},
        {"(a+)+$", as + "!", Outcome::limitHit},  // exponential at one start position
        // Quadratic over all start positions: a long subject's machine code finds the
        // answer, and the interpreter, which shorter ones get, gives up at its work budget.
        {"\\w*\\d", as, Outcome::noMatch},
        {"[a-z]*[0-9]", as, Outcome::noMatch},
        {"\\w*\\d", shorter, Outcome::limitHit},
        {"(a+)+$", shorter + "!", Outcome::limitHit},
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
