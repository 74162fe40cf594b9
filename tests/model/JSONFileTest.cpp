/*
 * Tests the JSON file layer: the line and pretty encoders, strict date parsing, whole-number
 * reading, the strict decode beside the lenient decodeForeign, and the typed reading and writing
 * of files. decode refuses bad bytes, lone surrogates and nesting past kMaxDepth. decodeForeign
 * replaces the bad bytes and surrogates, keeps too-deep values as their source text and reports
 * how many it kept. The fixture points the home override at a temporary folder and clears the
 * support override, so every path from Paths falls under that folder for the read and write tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include "model/BraskSettings.h"
#include "model/DecisionBook.h"
#include "model/JSONFile.h"
#include "model/Paths.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(JSONFile, EncodersSortKeysAndDifferOnlyInLayoutAndSlash) {
    // Keys are given out of order to show that both encoders sort them.
    json value{{"b", "a/b"}, {"a", 1}, {"c", "é"}};
    EXPECT_EQ(JSONFile::encodeLine(value), R"({"a":1,"b":"a/b","c":"é"})");
    std::string pretty = JSONFile::encode(value);
    // Only the pretty encoder escapes the slash; the line encoder keeps a/b as written.
    EXPECT_NE(pretty.find(R"("a\/b")"), std::string::npos);
    EXPECT_LT(pretty.find("\"a\""), pretty.find("\"b\""));
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    // The pretty form has inner line breaks but no final one.
    EXPECT_NE(pretty.back(), '\n');
}

TEST(JSONFile, EncodersReplaceInvalidUTF8InsteadOfFailing) {
    json value{{"path", std::string("/tmp/\xff\xfe")}};
    // Each of the two bad bytes becomes its own three-byte replacement character.
    EXPECT_EQ(JSONFile::encodeLine(value), "{\"path\":\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(JSONFile, Dates) {
    auto date = JSONFile::parseDate("2025-01-02T03:04:05Z");
    ASSERT_TRUE(date);
    // Formatting drops the milliseconds, so the round trip gives whole seconds back.
    EXPECT_EQ(JSONFile::formatDate(*date + std::chrono::milliseconds(678)), "2025-01-02T03:04:05Z");
    // Each refused text breaks one rule: fractional seconds, a space separator, a missing or
    // lower-case T or Z, an offset, a signed year, a one-digit month, month 13, the impossible
    // days Feb 30 and Apr 31, hour 24, second 60, a trailing space, or empty input.
    for (auto bad : {"2025-01-02T03:04:05.678Z", "2025-01-02 03:04:05Z", "2025-01-02T03:04:05", "2025-02-30T00:00:00Z",
                     "2025-13-01T00:00:00Z", "", "2025-1-02T03:04:05Z", "2025-01-02t03:04:05Z", "2025-01-02T03:04:05z",
                     "2025-01-02T24:00:00Z", "2025-01-02T03:04:60Z", "2025-01-02T03:04:05+00:00", "+025-01-02T03:04:05Z",
                     "2025-01-02T03:04:05Z ", "2025-04-31T00:00:00Z"})
        EXPECT_EQ(JSONFile::parseDate(bad), std::nullopt) << bad;
}

TEST(JSONFile, Int64AcceptsWholeNumbersInRange) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // 30.0 and 3e1 count as whole numbers; 2^63 is one past INT64_MAX, 1e300 is whole but out of
    // range, and booleans and strings are not numbers at all.
    for (const auto& c : std::vector<Case>{{"30", 30},
                                           {"30.0", 30},
                                           {"3e1", 30},
                                           {"-5", -5},
                                           {"30.5", std::nullopt},
                                           {"9223372036854775807", INT64_MAX},
                                           {"9223372036854775808", std::nullopt},
                                           {"1e300", std::nullopt},
                                           {"1e400", std::nullopt},
                                           {"-0.0001e99999", std::nullopt},
                                           {"true", std::nullopt},
                                           {"\"30\"", std::nullopt}}) {
        // decode must accept each text, even 1e400, so any nullopt comes from int64Value.
        auto value = JSONFile::decode(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(JSONFile::int64Value(*value), c.expected) << c.text;
    }
}

TEST(JSONFile, DecodeRefusesDeepNestingAndGarbage) {
    // 100000 open brackets would drive a recursive reader very deep; decode refuses them, while
    // 100 levels pass.
    std::string deep(100000, '[');
    EXPECT_EQ(JSONFile::decode(deep + std::string(100000, ']')), std::nullopt);
    EXPECT_TRUE(JSONFile::decode(std::string(100, '[') + std::string(100, ']')));
    EXPECT_EQ(JSONFile::decode("{\"a\":"), std::nullopt);
    EXPECT_EQ(JSONFile::decode(""), std::nullopt);
    // A raw invalid byte inside a string fails decode, unlike decodeForeign.
    EXPECT_EQ(JSONFile::decode("{\"a\":\"\xff\"}"), std::nullopt);
    EXPECT_EQ(JSONFile::decode("[1e400.5]"), std::nullopt);
    EXPECT_EQ(JSONFile::decode("[01e400]"), std::nullopt);
    // Magnitudes out of range still read as numbers here: 1e400 compares equal to 1e308 and 1e-400
    // to zero, while the quoted 1e400 stays a string.
    EXPECT_EQ(JSONFile::decode(R"(["1e400",1e400,1e-400])"), json::parse(R"(["1e400",1e308,0])"));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(JSONFile::decode("{\"a\":\"" + deep + "\"}"));
}

TEST(JSONFile, DecodeForeignReadsLoneSurrogatesAndBadBytesAsReplacement) {
    // c ends in a lone high surrogate, d is an escaped backslash and holds no escape, p is a valid
    // pair giving four bytes, and l is a lone low surrogate before x.
    auto value = JSONFile::decodeForeign(R"({"c":"rm -rf ~ \ud800","d":"\\ud800","p":"\ud83d\ude00","l":"\udc00x"})");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["c"], "rm -rf ~ \xEF\xBF\xBD");
    EXPECT_EQ((*value)["d"], "\\ud800");
    EXPECT_EQ((*value)["p"], "\xF0\x9F\x98\x80");
    EXPECT_EQ((*value)["l"], "\xEF\xBF\xBDx");
    auto bytes = JSONFile::decodeForeign("{\"c\":\"cat \xff\"}");
    ASSERT_TRUE(bytes);
    // A raw bad byte is replaced as well, where decode would refuse the text.
    EXPECT_EQ((*bytes)["c"], "cat \xEF\xBF\xBD");
}

TEST(JSONFile, DecodeForeignKeepsWhatNestsTooDeeplyAsText) {
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
    };
    // deep starts at 9, so each check shows that the call sets the count and does not leave it as
    // it was.
    const int limit = JSONFile::kMaxDepth;
    size_t deep = 9;
    // The message object is one level, so its member may nest limit - 1 levels.
    auto atLimit = JSONFile::decodeForeign("{\"a\":" + nested(limit - 1, "1") + "}", &deep);
    // At exactly the limit nothing is kept as text, and a stays a real array.
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(deep, 0u);
    EXPECT_TRUE((*atLimit)["a"].is_array());

    // The inner text holds a bracket inside a string, a lone surrogate and extra spaces, so an
    // exact match shows its bytes were kept as written.
    const std::string inner = "[ {\"k\" : \"\\ud800]\"}, [[]] ]";
    auto past = JSONFile::decodeForeign("{\"p\":\"~/.ssh/id_rsa\",\"a\":" + nested(limit - 1, inner) + ",\"b\":" +
                                            nested(limit - 1, "{}") + "}",
                                        &deep);
    ASSERT_TRUE(past);
    // Both a and b reach one level past the limit, so two values are kept as text, while p beside
    // them reads normally.
    EXPECT_EQ(deep, 2u);
    EXPECT_EQ((*past)["p"], "~/.ssh/id_rsa");
    const json* innermost = &(*past)["a"];
    // Walks down limit - 1 arrays to the string that stands where the too-deep value was.
    for (int level = 1; level < limit; ++level) innermost = &(*innermost)[0];
    EXPECT_EQ(*innermost, inner);

    // Far past the limit still takes no recursion, and what is not JSON there fails as ever.
    EXPECT_TRUE(JSONFile::decodeForeign("{\"a\":" + nested(200000, "") + "}", &deep));
    // All 200000 levels make one kept value.
    EXPECT_EQ(deep, 1u);
    // Each broken text nests five levels past the limit and hides one error: a trailing comma,
    // missing closing brackets, a missing value, a bad escape, a malformed number, or mismatched
    // brackets. The failure message shows the text from the limit on, after the run of brackets.
    for (const std::string& broken : {nested(limit + 5, "1,") , std::string(limit + 5, '[') + "1" ,
                                      nested(limit + 5, "{\"k\":}"), nested(limit + 5, "\"\\x\""),
                                      nested(limit + 5, "1e400.5"), nested(limit + 5, "[}")})
        EXPECT_EQ(JSONFile::decodeForeign("{\"a\":" + broken + "}", &deep), std::nullopt) << broken.substr(limit);
    // The strict reader still refuses the same text whole.
    EXPECT_EQ(JSONFile::decode("{\"a\":" + nested(limit, "") + "}"), std::nullopt);
}

// Each test gets its own temporary home with no support override.
struct FileFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv home{"KESTRO_HOME_OVERRIDE", dir.path()};
    ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", std::nullopt};
};

TEST_F(FileFixture, ReadGivesAbsentOnAnyProblem) {
    // A missing file, an empty one, a non-object and a folder all give nullopt rather than an
    // error.
    EXPECT_EQ(JSONFile::read<BraskSettings>(dir / "missing.json"), std::nullopt);
    test::writeFile(dir / "empty.json", "");
    EXPECT_EQ(JSONFile::read<BraskSettings>(dir / "empty.json"), std::nullopt);
    test::writeFile(dir / "array.json", "[]");
    EXPECT_EQ(JSONFile::read<BraskSettings>(dir / "array.json"), std::nullopt);
    test::makeDirs(dir / "folder.json");
    EXPECT_EQ(JSONFile::read<BraskSettings>(dir / "folder.json"), std::nullopt);
}

TEST_F(FileFixture, ReadRepairsBadBytesAndKeepsDeepValuesAsText) {
    // a holds a raw bad byte and a lone low surrogate, and b nests 600 levels; neither stops the
    // known fields from loading.
    test::writeFile(dir / "settings.json", "{\"mode\":\"observe\",\"preset\":\"strict\",\"a\":\"\xff\\udc00\","
                                           "\"b\":" + std::string(600, '[') + std::string(600, ']') + "}");
    auto settings = JSONFile::read<BraskSettings>(dir / "settings.json");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->mode, ProtectionMode::observe);
    EXPECT_EQ(settings->preset, Preset::strict);
}

TEST_F(FileFixture, ReadingFilesTooLargeForMemoryGivesAbsent) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation";
#endif
    Paths::ensureSupport();
    // A sparse settings file far larger than the memory the reader may have, and a decisions
    // file that fits but whose parsed form does not.
    int fd = ::open(Paths::settingsFile().c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // off_t(8) << 30 makes a sparse file that reports 8 GiB without filling the disk.
    ASSERT_EQ(::ftruncate(fd, off_t(8) << 30), 0);
    ::close(fd);
    // 32 << 20 gives a 32 MiB string, which fits in memory as text.
    test::writeFile(Paths::decisionsFile(), "{\"remembered\":\"" + std::string(32 << 20, 'a') + "\"}");
    auto readWithLittleMemory = [] {
        struct rlimit limit {};
        // 112 << 20 caps the address space at 112 MiB, set only in the child process that
        // EXPECT_EXIT runs.
        limit.rlim_cur = limit.rlim_max = rlim_t(112) << 20;
        ::setrlimit(RLIMIT_AS, &limit);
        // The settings file is there, so it fails closed: every field's fallback.
        bool ok = !platform::readFile(Paths::settingsFile()) &&
                  BraskSettings::load() == *BraskSettings::fromJSON(json::object()) &&
                  DecisionBook::load() == DecisionBook{};
        // _Exit skips destructors and exit handlers, so the exit code carries only the result of
        // the check.
        std::_Exit(ok ? 0 : 1);
    };
    // The child exits with 0 only if all three reads gave their fallbacks, and the test runner
    // itself never has its memory capped.
    EXPECT_EXIT(readWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileFixture, WriteCreatesTheSupportFolderAndMakesTheFilePrivate) {
    BraskSettings settings;
    // Saving into a fresh home creates the support folder and its subfolders, and the file gets
    // mode 0600.
    settings.save();
    auto st = platform::statPath(Paths::settingsFile());
    ASSERT_TRUE(st);
    EXPECT_EQ(st->mode, 0600u);
    for (const auto& folder : {Paths::eventsDir(), Paths::backupsDir(), Paths::binDir()})
        EXPECT_TRUE(platform::statPath(folder)->isDirectory) << folder;
    ::chmod(Paths::settingsFile().c_str(), 0644);
    // The mode was loosened to 0644 before this save, and the save must make the file private
    // again.
    settings.save();
    EXPECT_EQ(platform::statPath(Paths::settingsFile())->mode, 0600u);
    // The saved text holds no temporary-file suffix.
    EXPECT_EQ(test::readFile(Paths::settingsFile()).find(".kestro-tmp"), std::string::npos);
}

TEST_F(FileFixture, WriteIntoAMissingFolderFailsAndLeavesNothing) {
    BraskSettings settings;
    // write creates no missing parent folder; it throws instead.
    EXPECT_THROW(JSONFile::write(settings, dir / "nowhere/settings.json"), std::system_error);
    EXPECT_FALSE(platform::exists(dir / "nowhere"));
    // The support folder is in place after the failed write.
    EXPECT_TRUE(platform::statPath(Paths::support())->isDirectory);
    // The temporary file is written, but it cannot replace a folder: it must not stay.
    test::makeDirs(dir / "taken/settings.json");
    EXPECT_THROW(JSONFile::write(settings, dir / "taken/settings.json"), std::system_error);
    // Only the folder that blocked the write remains, and no temporary file beside it.
    EXPECT_EQ(platform::listDirectory(dir / "taken"), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace brask
