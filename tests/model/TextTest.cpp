/*
 * Checks the Text helpers on fixed examples and checks character boundaries against utf8proc's
 * grapheme-break tables. The table check decodes a text one code point at a time and collects the
 * byte offsets where a new user-perceived character starts. It then requires characterCount and
 * every characterPrefix length to agree with those offsets.
 */
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <vector>

#include "model/Text.h"

namespace brask {
namespace {

// characterPrefix(text, n) gives the bytes of the first n characters. For the fourth text with n =
// 2, the prefix ends after the combining mark and leaves out the x. Asking for more characters
// than exist gives the whole text, and n = 0 gives nothing.
TEST(Text, CharactersAreUserPerceived) {
    EXPECT_EQ(Text::characterCount(""), 0u);
    EXPECT_EQ(Text::characterCount("abc"), 3u);
    EXPECT_EQ(Text::characterCount("e\xCC\x81"), 1u);                    // e + combining acute
    EXPECT_EQ(Text::characterCount("\r\n"), 1u);                          // CR LF is one character
    EXPECT_EQ(Text::characterCount("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1u);  // a flag
    EXPECT_EQ(Text::characterPrefix("ae\xCC\x81x", 2), "ae\xCC\x81");
    EXPECT_EQ(Text::characterPrefix("ab", 5), "ab");
    EXPECT_EQ(Text::characterPrefix("ab", 0), "");
}

// The byte positions where user-perceived characters begin after the first, told by the
// Unicode tables over the whole text.
std::vector<size_t> boundariesByTables(std::string_view text) {
    std::vector<size_t> out;
    // The break state must persist through the whole loop, because regional indicators pair up and
    // joiner sequences depend on more than the two code points at hand.
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        // decodeAt moves pos past the code point it reads, and the loop relies on that to advance.
        // start keeps the offset where the code point began.
        char32_t cp = Text::decodeAt(text, pos);
        // No break is recorded before the first code point, so the list holds only boundaries
        // after the first character. For "e\xCC\x81x" it is {3}.
        if (start > 0 && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                          static_cast<utf8proc_int32_t>(cp), &state))
            out.push_back(start);
        previous = cp;
    }
    return out;
}

void expectCharactersAsTablesTell(const std::string& text) {
    const auto boundaries = boundariesByTables(text);
    // Non-empty text has one more character than inner boundaries. Empty text has none, even
    // though its list is also empty.
    const size_t count = text.empty() ? 0 : boundaries.size() + 1;
    ASSERT_EQ(Text::characterCount(text), count) << testing::PrintToString(text);
    for (size_t k = 1; k <= count + 1; ++k) {
        // The k-th boundary is where character k + 1 begins, so it ends a k-character prefix. For
        // "e\xCC\x81x" with boundaries {3}, k = 1 cuts at 3, while k = 2 and k = 3, one past the
        // count, take all four bytes.
        const size_t cut = k <= boundaries.size() ? boundaries[k - 1] : text.size();
        EXPECT_EQ(Text::characterPrefix(text, k), text.substr(0, cut)) << testing::PrintToString(text) << " " << k;
    }
}

TEST(Text, CharactersOfPlainASCIIAreThoseTheTablesTell) {
    for (int a = 0; a < 0x80; ++a)
        for (int b = 0; b < 0x80; ++b) expectCharactersAsTablesTell(std::string{static_cast<char>(a), static_cast<char>(b)});
    // CR LF joins only in that order, so LF followed by CR stays two characters.
    for (const char* text : {"\r\r\n", "\r\n\r\n", "\n\r", "a\r\nb", "\r\n\n\r"}) expectCharactersAsTablesTell(text);
}

TEST(Text, CharactersAfterAnASCIIStartAreThoseTheTablesTell) {
    const std::vector<std::string> starts{"", "a", "ab", "\r", "\n", "\r\n", "#", "1", " ", "\t"};
    const std::vector<std::string> rests{
        "\xCC\x81",                                          // combining acute
        "e\xCC\x81x",                                         // e + combining acute, x
        "\xE2\x80\x8D",                                      // zero width joiner
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB",  // three regional indicators
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",      // woman technologist (ZWJ sequence)
        "\xEF\xB8\x8F\xE2\x83\xA3",                              // variation selector, keycap
        "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",              // Hangul L V T
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",              // Devanagari conjunct
        "\xD8\x80" "a",                                      // a prepended concatenation mark
        "\xC3\xA9\r\n\xC3\xA9",                             // accented letters around CR LF
        "\xff\xfe",                                           // invalid bytes
    };
    // Each sequence is tried after every ASCII start and also on both sides of it, so breaks are
    // checked at the text's beginning and around the start.
    for (const auto& start : starts)
        for (const auto& rest : rests) {
            expectCharactersAsTablesTell(start + rest);
            expectCharactersAsTablesTell(rest + start + rest);
        }
}

TEST(Text, LowercasingIsFullUnicode) {
    EXPECT_EQ(Text::lowercased("CLAUDE"), "claude");
    EXPECT_EQ(Text::lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");   // ÉTÉ
    EXPECT_EQ(Text::lowercased("\xC4\xB0"), "i\xCC\x87");                     // İ
    EXPECT_EQ(Text::lowercased("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
    EXPECT_EQ(Text::lowercased("a\xff"), "a\xEF\xBF\xBD");
}

// Repair works byte by byte: a lead byte cut off at the end gives one replacement, and the three
// bytes of an encoded surrogate give three.
TEST(Text, RepairReplacesEachInvalidByte) {
    EXPECT_EQ(Text::repairUTF8("ok"), "ok");
    EXPECT_EQ(Text::repairUTF8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Text::repairUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
    EXPECT_TRUE(Text::isValidUTF8("\xE2\x80\x9C"));
    EXPECT_FALSE(Text::isValidUTF8("\xC0\xAF"));
}

// The default blank set is space and tab only, so line feeds at the ends survive. A second
// argument replaces that set.
TEST(Text, TrimmingTakesOnlyTheGivenBlanksAtTheEnds) {
    EXPECT_EQ(Text::trimmed(" \t a  b\t "), "a  b");
    EXPECT_EQ(Text::trimmed("\na\n"), "\na\n");
    EXPECT_EQ(Text::trimmed("\na\r\n", " \t\n\r"), "a");
    EXPECT_EQ(Text::trimmed(" \t "), "");
    EXPECT_EQ(Text::trimmed(""), "");
}

TEST(Text, SplittingKeepsEmptyPartsAndJoiningUndoesIt) {
    using Parts = std::vector<std::string>;
    // Four underscores are two separators with an empty part between them. The empty text splits
    // into one empty part, not into none.
    EXPECT_EQ(Text::split("a__b____c", "__"), (Parts{"a", "b", "", "c"}));
    EXPECT_EQ(Text::split("/a/", "/"), (Parts{"", "a", ""}));
    EXPECT_EQ(Text::split("", "/"), (Parts{""}));
    EXPECT_EQ(Text::joined({"", "a", ""}, "/"), "/a/");
    EXPECT_EQ(Text::joined({"a", "b"}, ", "), "a, b");
    EXPECT_EQ(Text::joined({}, ", "), "");
}

// The whole text is compared, bytes and length alike.
TEST(Text, IsComparesTheWholeTextWithTheLiteral) {
    struct Case {
        std::string_view text;
        bool equal;
    };
    // The last case is the literal followed by a NUL in a five-byte view, so a comparison that
    // stopped at NUL would wrongly call it equal.
    for (const Case& c : {Case{"echo", true}, Case{"ech", false}, Case{"echoo", false}, Case{"Echo", false},
                          Case{"ecHo", false}, Case{"", false}, Case{std::string_view("echo\0", 5), false}}) {
        EXPECT_EQ(Text::is(c.text, "echo"), c.equal) << c.text;
    }
    EXPECT_TRUE(Text::is("", ""));
    EXPECT_FALSE(Text::is(".", ""));
    EXPECT_TRUE(Text::is(".", "."));
    EXPECT_FALSE(Text::is("..", "."));
}

}  // namespace
}  // namespace brask
