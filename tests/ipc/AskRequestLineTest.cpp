// The request line is cut to the app's limit: the target first and only as far as needed,
// whole characters kept, the cut marked; the line always decodes.
#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "ipc/AskRequest.h"

namespace brask {
namespace {

constexpr size_t kLimit = 4096;

AskRequest decoded(const std::string& line) {
    EXPECT_TRUE(line.ends_with("\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    auto value = JSONFile::decode(line.substr(0, line.size() - 1));
    EXPECT_TRUE(value);
    auto request = value ? AskRequest::fromJSON(*value) : std::nullopt;
    EXPECT_TRUE(request) << line.substr(0, 200);
    return request.value_or(AskRequest{});
}

// The strict JSON writer refuses text that is not valid UTF-8.
bool validUTF8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (...) {
        return false;
    }
}

TEST(AskRequestLine, AFittingRequestIsSentWhole) {
    AskRequest request = test::sampleRequest();
    std::string line = request.line(kLimit);
    EXPECT_EQ(line, JSONFile::encodeLine(request.toJSON()) + "\n");
}

TEST(AskRequestLine, TheTargetIsCutJustEnoughAndMarked) {
    struct Case {
        const char* name;
        std::string piece;
    };
    // Characters of one, two, three and four bytes, and ones that the encoder escapes.
    const std::vector<Case> cases{
        {"ascii", "a"}, {"accents", "é"}, {"cjk", "日"}, {"emoji", "🙂"}, {"quotes", "\""}, {"controls", "\x01"},
        {"mixed", "a\x01é\\🙂\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AskRequest request = test::sampleRequest();
        request.target.clear();
        while (request.target.size() < 3 * kLimit) request.target += c.piece;
        std::string line = request.line(kLimit);
        EXPECT_LE(line.size(), kLimit);
        // The mark and at most one character more than the limit asked for are lost.
        EXPECT_GE(line.size() + 3 + 6 + 4, kLimit);
        AskRequest sent = decoded(line);
        ASSERT_TRUE(sent.target.ends_with("…"));
        std::string kept = sent.target.substr(0, sent.target.size() - std::string("…").size());
        EXPECT_TRUE(request.target.starts_with(kept));
        EXPECT_TRUE(validUTF8(sent.target));
        sent.target = request.target;
        sent.createdAt = request.createdAt;
        EXPECT_EQ(sent, request) << "something besides the target was cut";
    }
}

TEST(AskRequestLine, OtherTextsAreCutOnlyWhenTheTargetIsNotEnough) {
    AskRequest request = test::sampleRequest();
    request.target = "short target";
    request.summary = std::string(2 * kLimit, 's');
    request.otherMatches[0].reason = std::string(2 * kLimit, 'r');
    request.cwd = "/work/p/src";
    std::string line = request.line(kLimit);
    EXPECT_LE(line.size(), kLimit);
    AskRequest sent = decoded(line);
    EXPECT_EQ(sent.target, "short target");
    EXPECT_EQ(sent.cwd, "/work/p/src");
    EXPECT_TRUE(sent.summary.ends_with("s…"));
    EXPECT_TRUE(sent.otherMatches[0].reason.ends_with("r…"));
    EXPECT_EQ(sent.match, request.match);
    EXPECT_GT(line.size(), kLimit - 64) << "cut more than needed";
}

TEST(AskRequestLine, ALineThatCannotFitGoesAsItIs) {
    AskRequest request = test::sampleRequest();
    request.target = std::string(kLimit, 't');
    // Rule ids are never cut: the app looks the rule up by them.
    request.match.ruleId = std::string(2 * kLimit, 'i');
    std::string line = request.line(kLimit);
    EXPECT_GT(line.size(), kLimit);
    EXPECT_EQ(decoded(line).match.ruleId, request.match.ruleId);
}

}  // namespace
}  // namespace brask
