/*
 * Checks JSONParser against the strict reader of the JSON library. expected runs the library
 * reader after the same 512-level nesting check, and actual runs JSONParser with lone surrogates
 * left as errors. typed then spells out the number kind of every node, so both sides must agree
 * exactly. A fixed list of edge cases and 20000 random mutations of realistic messages go through
 * both paths. Two further tests cover replacing lone surrogates and keeping values nested past the
 * limit as their raw text.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/JSONFile.h"
#include "model/JSONParser.h"

namespace brask {
namespace {

// The value with the type of every node spelled out: the library's own comparison takes
// 1, 1u and 1.0 as equal.
std::string typed(const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            std::string out = "{";
            // Keys are dumped as JSON strings so escapes in them compare too; the comma after
            // every member is the same on both sides and harmless.
            for (const auto& [key, member] : value.items()) out += json(key).dump() + ":" + typed(member) + ",";
            return out + "}";
        }
        case json::value_t::array: {
            std::string out = "[";
            for (const auto& element : value) out += typed(element) + ",";
            return out + "]";
        }
        // The prefixes tell apart signed, unsigned and float nodes that the library's own
        // comparison counts as equal.
        case json::value_t::number_integer: return "i" + value.dump();
        case json::value_t::number_unsigned: return "u" + value.dump();
        case json::value_t::number_float: return "f" + value.dump();
        default: return value.dump();
    }
}

// What the library's strict reader makes of the text, under the same nesting limit.
std::string expected(const std::string& text) {
    // A text whose nesting depth comes out above 512 is refused before the library reads it,
    // matching the parser's own maxDepth.
    if (JSONParser::nestingDepth(text, 512) > 512) return "refused";
    // With no callback and exceptions turned off, a bad text comes back as a discarded value
    // instead of throwing.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    return value.is_discarded() ? "refused" : typed(value);
}

std::string actual(const std::string& text) {
    // Lone surrogates stay errors here, as in the library reader.
    auto value = JSONParser::parse(text, {.maxDepth = 512, .replaceLoneSurrogates = false});
    return value ? typed(*value) : "refused";
}

TEST(JSONParser, ReadsEveryEdgeCaseLikeTheLibraryReader) {
    using namespace std::string_literals;
    // The cases cover numbers at the integer limits, broken literals, every escape, surrogate
    // pairs and lone halves, overlong and out-of-range UTF-8, byte order marks, NUL bytes inside
    // and after a value, trailing text and commas, comments, and depths of 512 and 513.
    const std::vector<std::string> cases{
        "", " ", "{}", "[]", " [ 1 , 2 ] ", "{\"a\":1,\"a\":[2]}", "{\"a\":{\"b\":1},\"a\":{\"c\":2}}",
        "0", "-0", "01", "-", "-a", "1.", "1.5", ".5", "1e5", "1E+5", "1e-5", "1e", "1e+", "2.5e-400",
        "1e400", "-1e400", "18446744073709551615", "18446744073709551616", "9223372036854775807",
        "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
        "true", "false", "null", "tru", "nul", "truex", "True", "[true,false,null]",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\x\"", "\"\\u00e9\\u00E9\"", "\"\\u0000\"", "\"\\u12\"",
        "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"",
        "\"\\ud83d\\ud83d\\ude00\"", "\"\\ud83d\\uZZZZ\"", "\"unterminated", "\"tab\there\"", "\"\x7f\"",
        "\"\xc3\xa9\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
        "\"\xf0\x9f\x98\x80\"", "\"\xf0\x9f\x98\"", "\"\xff\"", "\xc3\xa9", "\xef\xbb\xbf{}", "\xef\xbb{}",
        "\xef{}", " \xef\xbb\xbf{}", "{}\0garbage"s, "\0{}"s, "[1,\0]"s, "\"a\0b\""s, "{}\0"s + std::string(600, '['),
        "{}\0\"["s + std::string(600, '[') + "\"", "{} x", "{},", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}",
        "{\"a\":1,}", "{a:1}", "{\"a\" : 1 , \"b\" : [ ] }", "[\"x\"\t,\r\n\"y\"]", "[1 2]", "{\"a\":1\"b\":2}",
        "/* c */ {}", "{}//", std::string(512, '[') + std::string(512, ']'),
        std::string(513, '[') + std::string(513, ']'), std::string(600, '[') + "1" + std::string(600, ']'),
        "\"" + std::string(1000, '[') + "\"", "\"" + std::string(40, 'x') + "\\n" + std::string(7, 'y') + "\"",
    };
    // The message dumps the case as JSON, so control and NUL bytes show.
    for (const auto& text : cases) EXPECT_EQ(actual(text), expected(text)) << json(text).dump();
}

TEST(JSONParser, MutatedMessagesReadLikeTheLibraryReader) {
    // The seeds are a hook message, a settings object and one string with escapes and a two-byte
    // character.
    const std::vector<std::string> seeds{
        R"({"session_id":"s","cwd":"/Users/dev/app","hook_event_name":"PreToolUse","tool_name":"Bash",)"
        R"("tool_input":{"command":"cat \"a b\" \\ \u00e9 \ud83d\ude00 | grep -n x","timeout":120000},"n":[-1.5e3,0,true,null]})",
        "{\"mode\":\"enforce\",\"customRules\":[{\"id\":\"x\",\"pattern\":\"\xe2\x80\xa2 **/a\"}],\"askTimeout\":60}",
        "[\"" + std::string(64, 'a') + "\\t" + std::string(9, 'b') + "\xc3\xa9" + std::string(17, 'c') + "\"]",
    };
    // The alphabet holds bytes that matter to JSON: structure, escapes, number characters, hex
    // digits, whitespace, NUL, invalid and partial UTF-8, a byte order mark and control bytes.
    const std::string alphabet = std::string("\"\\u{}[]:,-.+eE0189aAdDfF \t\n\r/x") + std::string(1, '\0') +
                                 "\xff\xc3\xa9\xed\xa0\xef\xbb\xbf\x7f\x01";
    // A fixed seed makes every round repeatable, so a failing text can be found again.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[random() % seeds.size()];
        // Each round makes one to four edits.
        const int edits = 1 + static_cast<int>(random() % 4);
        // The loop stops once erasing empties the text, since choosing a position needs at least
        // one byte.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            // An edit replaces a byte, inserts one, erases one to three, or copies up to eleven
            // bytes from the same spot in front of it.
            switch (random() % 4) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                case 2: text.erase(at, 1 + random() % 3); break;
                default: text.insert(at, text.substr(at, random() % 12)); break;
            }
        }
        ASSERT_EQ(actual(text), expected(text)) << json(text).dump();
    }
}

TEST(JSONParser, ForeignTextReadsEachUnpairedSurrogateAsReplacement) {
    const JSONParser::Options foreign{.maxDepth = 512, .replaceLoneSurrogates = true};
    struct Case {
        std::string text;
        std::optional<std::string> value;
    };
    // A high half before a pair gives one replacement and then the pair's four bytes; a high half
    // before A is replaced and A kept; a low then a high half are both replaced; a bad hex escape
    // still fails; an escaped backslash holds no escape.
    const std::vector<Case> cases{
        {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
        {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\ud800\uZZZZ")", std::nullopt},
        {R"("\\ud800")", "\\ud800"},
    };
    for (const auto& c : cases) {
        auto value = JSONParser::parse(c.text, foreign);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(value->get<std::string>(), *c.value) << c.text;
        }
    }
}

TEST(JSONParser, KeepsValuesPastTheLimitAsTheirText) {
    // keepDeepAsText makes a value that would pass maxDepth 4 into its source text instead of a
    // failure, and deep counts such values.
    const JSONParser::Options keep{.maxDepth = 4, .replaceLoneSurrogates = false, .keepDeepAsText = true};
    struct Case {
        std::string text;
        std::optional<std::string> value;  // spelled out by typed()
        size_t deepValues = 0;
    };
    // [[[[1]]]] is exactly four levels, and one more turns the innermost array into a string.
    // Spaces are kept byte for byte, and a bracket inside a string is no nesting. Kept text must
    // still be valid JSON, so every refused case hides an error or an unclosed value past the
    // limit. The bytes after a NUL are not read, so the brackets there count for nothing.
    const std::vector<Case> cases{
        {"[[[[1]]]]", "[[[[u1,],],],]", 0},
        {"[[[[[1]]]]]", "[[[[\"[1]\",],],],]", 1},
        {"[[[[ [ ] ,{ },\"[\"]]]]", "[[[[\"[ ]\",\"{ }\",\"[\",],],],]", 2},
        {R"({"a":[[[{"b" : ["]\"", -1.5e2, true, null, {}]}]]]})",
         R"({"a":[[["{\"b\" : [\"]\\\"\", -1.5e2, true, null, {}]}",],],],})", 1},
        {"[[[[[1,]]]]]", std::nullopt},
        {"[[[[[1 2]]]]]", std::nullopt},
        {"[[[[{\"a\"}]]]]", std::nullopt},
        {"[[[[{\"a\":1,}]]]]", std::nullopt},
        {"[[[[{1:1}]]]]", std::nullopt},
        {"[[[[[}]]]]", std::nullopt},
        {"[[[[{]]]]]", std::nullopt},
        {"[[[[[\"\xff\"]]]]]", std::nullopt},
        {"[[[[[\"\\ud800\"]]]]]", std::nullopt},
        {"[[[[[1e400]]]]]", std::nullopt},
        {"[[[[[tru]]]]]", std::nullopt},
        {"[[[[[\"a\"]]]]", std::nullopt},
        {"[[[[[", std::nullopt},
        {std::string("[]\0[[[[[[[[", 11), "[]", 0},
    };
    for (const auto& c : cases) {
        // deep starts at 99, so every case shows that the call sets it.
        size_t deep = 99;
        auto value = JSONParser::parse(c.text, keep, &deep);
        // Dumping with replacement keeps invalid bytes from making the trace throw.
        SCOPED_TRACE(json(c.text).dump(-1, ' ', false, json::error_handler_t::replace));
        ASSERT_EQ(value.has_value(), c.value.has_value());
        EXPECT_EQ(deep, c.deepValues);
        if (!value) continue;
        EXPECT_EQ(typed(*value), *c.value);
        // The text kept reads as the value the library's reader finds in its place.
        if (c.deepValues == 1 && c.text.starts_with("{")) {
            EXPECT_EQ(json::parse(value->at("a")[0][0][0].get<std::string>()), json::parse(c.text)["a"][0][0][0]);
        }
    }

    // Far past the limit the reader takes no recursion.
    const std::string far = std::string(200000, '[') + std::string(200000, ']');
    size_t deep = 0;
    // The four outer levels use up the limit, so the 200000-level value under them becomes one
    // string.
    auto value = JSONParser::parse("[[[[" + far + "]]]]", keep, &deep);
    ASSERT_TRUE(value);
    EXPECT_EQ(deep, 1u);
    EXPECT_EQ((*value)[0][0][0][0], far);
    // Lone surrogates in a kept value are no error where they are none elsewhere.
    auto foreign = JSONParser::parse("[[[[[\"\\ud800\"]]]]]", {4, true, true});
    ASSERT_TRUE(foreign);
    EXPECT_EQ((*foreign)[0][0][0][0], "[\"\\ud800\"]");
}

}  // namespace
}  // namespace brask
