#include <gtest/gtest.h>

#include "model/Text.h"

namespace brask {
namespace {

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

TEST(Text, LowercasingIsFullUnicode) {
    EXPECT_EQ(Text::lowercased("CLAUDE"), "claude");
    EXPECT_EQ(Text::lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");   // ÉTÉ
    EXPECT_EQ(Text::lowercased("\xC4\xB0"), "i\xCC\x87");                     // İ
    EXPECT_EQ(Text::lowercased("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
    EXPECT_EQ(Text::lowercased("a\xff"), "a\xEF\xBF\xBD");
}

TEST(Text, RepairReplacesEachInvalidByte) {
    EXPECT_EQ(Text::repairUTF8("ok"), "ok");
    EXPECT_EQ(Text::repairUTF8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Text::repairUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
    EXPECT_TRUE(Text::isValidUTF8("\xE2\x80\x9C"));
    EXPECT_FALSE(Text::isValidUTF8("\xC0\xAF"));
}

TEST(Text, TrimmingTakesOnlyTheGivenBlanksAtTheEnds) {
    EXPECT_EQ(Text::trimmed(" \t a  b\t "), "a  b");
    EXPECT_EQ(Text::trimmed("\na\n"), "\na\n");
    EXPECT_EQ(Text::trimmed("\na\r\n", " \t\n\r"), "a");
    EXPECT_EQ(Text::trimmed(" \t "), "");
    EXPECT_EQ(Text::trimmed(""), "");
}

TEST(Text, SplittingKeepsEmptyPartsAndJoiningUndoesIt) {
    using Parts = std::vector<std::string>;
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
