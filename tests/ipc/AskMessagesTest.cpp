/*
 * Ask requests and replies are turned into single JSON lines and back. A request gets its type, a
 * 36-character id and its time from make, is written with keys in sorted order and decodes
 * strictly, so any missing or mistyped field rejects the whole message. A reply needs only a text
 * decision; a scope or timedOut that does not match exactly falls back to once and absent instead
 * of failing. Scope raw values are matched case by case.
 */
#include <functional>

#include <gtest/gtest.h>

#include "ipc/AskReply.h"
#include "ipc/AskRequest.h"

namespace brask {
namespace {

// The id can be changed so two matches in one request differ.
RuleMatch sampleMatch(std::string id = "secret.ssh") {
    return RuleMatch{id, "SSH keys", "secrets", Severity::high, RuleAction::ask, "reads an SSH key"};
}

AskRequest sampleRequest() {
    return AskRequest::make(Agent::gemini, ActionKind::shell, "run_shell_command", "cat ~/.ssh/id_rsa",
                            "cat ~/.ssh/id_rsa", "/work/a/b", "/work/a", sampleMatch(), {}, 60, {});
}

// Both helpers return nothing when the line is not JSON at all, before the type's own checks run.
std::optional<AskRequest> decodeRequest(const std::string& line) {
    auto value = JSONFile::decode(line);
    return value ? AskRequest::fromJSON(*value) : std::nullopt;
}

std::optional<AskReply> decodeReply(const std::string& line) {
    auto value = JSONFile::decode(line);
    return value ? AskReply::fromJSON(*value) : std::nullopt;
}

TEST(AskRequest, MakeFillsTypeIdAndTime) {
    auto before = platform::now() - std::chrono::seconds(1);
    AskRequest request = sampleRequest();
    EXPECT_EQ(request.type, "ask");
    // The id is 36 characters with none of the letters a–f, so any hexadecimal letters in it are
    // upper case.
    ASSERT_EQ(request.id.size(), 36u);
    EXPECT_EQ(request.id.find_first_of("abcdef"), std::string::npos);
    // Two requests made in a row get different ids.
    EXPECT_NE(request.id, sampleRequest().id);
    // The one-second margin allows for a creation time kept in whole seconds.
    EXPECT_GE(request.createdAt, before);
}

TEST(AskRequest, EncodesOneLineWithAllKeysSorted) {
    AskRequest request = sampleRequest();
    std::string line = JSONFile::encodeLine(request.toJSON());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("\"otherMatches\":[]"), std::string::npos);
    EXPECT_NE(line.find("\"unsafe\":[]"), std::string::npos);
    // Unlike the control messages in the client and server tests, this encoding writes "/" without
    // a backslash.
    EXPECT_NE(line.find("\"cwd\":\"/work/a/b\""), std::string::npos);  // "/" left alone
    EXPECT_NE(line.find("\"timeout\":60"), std::string::npos);

    std::vector<std::string> keys;
    json decoded = *JSONFile::decode(line);
    for (const auto& [key, value] : decoded.items()) keys.push_back(key);
    std::vector<std::string> expected{"agent",   "createdAt", "cwd",    "id",      "kind", "match", "otherMatches",
                                      "project", "summary",   "target", "timeout", "tool", "type",  "unsafe"};
    EXPECT_EQ(keys, expected);
    // Each key must appear later in the line than the one before, which checks the written text
    // order and not only the decoded key order.
    size_t last = 0;
    for (const auto& key : expected) {
        size_t at = line.find("\"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST(AskRequest, RoundTripsWithOtherMatchesAndUnsafe) {
    AskRequest request = AskRequest::make(Agent::cline, ActionKind::write, "write_to_file", "/a", "/a", "/", "/",
                                          sampleMatch(), {sampleMatch("brask.tamper")}, 5, {"agent runs as root"});
    // A whole-second time is set first so the decoded time can compare equal to the original.
    request.createdAt = *JSONFile::parseDate("2025-03-04T05:06:07Z");
    auto decoded = decodeRequest(JSONFile::encodeLine(request.toJSON()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, request);
}

TEST(AskRequest, DecodingIsStrict) {
    json good = sampleRequest().toJSON();
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool decodes;
    };
    std::vector<Case> cases{
        {"unchanged", [](json&) {}, true},
        {"another type text", [](json& j) { j["type"] = "list"; }, true},
        {"unknown key", [](json& j) { j["extra"] = 1; }, true},
        {"no createdAt", [](json& j) { j.erase("createdAt"); }, false},
        {"timeout as text", [](json& j) { j["timeout"] = "60"; }, false},
        {"null tool", [](json& j) { j["tool"] = nullptr; }, false},
        {"unknown agent", [](json& j) { j["agent"] = "Claude"; }, false},
        {"unknown kind", [](json& j) { j["kind"] = "exec"; }, false},
        {"bad match", [](json& j) { j["match"].erase("reason"); }, false},
        {"bad other match", [](json& j) { j["otherMatches"] = json::array({json::object()}); }, false},
        {"otherMatches not a list", [](json& j) { j["otherMatches"] = json::object(); }, false},
        {"unsafe holds a number", [](json& j) { j["unsafe"] = json::array({1}); }, false},
        {"no type", [](json& j) { j.erase("type"); }, false},
    };
    for (const auto& c : cases) {
        json value = good;
        c.change(value);
        EXPECT_EQ(AskRequest::fromJSON(value).has_value(), c.decodes) << c.name;
    }
    // A JSON array, rather than an object, never decodes.
    EXPECT_FALSE(AskRequest::fromJSON(json::array()));
}

TEST(AskReply, DecodingIsLenient) {
    struct Case {
        const char* line;
        std::optional<AskReply> expected;
    };
    using S = AskReply::Scope;
    // Scope and timedOut are matched exactly: "Project", 7, null, 1 and "yes" fall back to once
    // and absent. A missing, numeric or null decision, or an array, gives no reply.
    std::vector<Case> cases{
        {R"({"decision":"pong"})", AskReply{"pong", S::once, std::nullopt}},
        {R"({"decision":"allow","scope":"project","timedOut":true})", AskReply{"allow", S::project, true}},
        {R"({"decision":"block","scope":"always","timedOut":false})", AskReply{"block", S::always, false}},
        {R"({"decision":"allow","scope":"Project"})", AskReply{"allow", S::once, std::nullopt}},
        {R"({"decision":"allow","scope":7,"timedOut":1})", AskReply{"allow", S::once, std::nullopt}},
        {R"({"decision":"allow","scope":null,"timedOut":"yes"})", AskReply{"allow", S::once, std::nullopt}},
        {R"({"decision":"allow","other":[1]})", AskReply{"allow", S::once, std::nullopt}},
        {R"({"scope":"once"})", std::nullopt},
        {R"({"decision":1})", std::nullopt},
        {R"({"decision":null})", std::nullopt},
        {R"(["allow"])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeReply(c.line), c.expected) << c.line;
}

// timedOut is left out of the line when it has no value, while scope is written in every case.
TEST(AskReply, EncodesTimedOutOnlyWhenPresent) {
    EXPECT_EQ(JSONFile::encodeLine(AskReply{"allow", AskReply::Scope::project, std::nullopt}.toJSON()),
              R"({"decision":"allow","scope":"project"})");
    EXPECT_EQ(JSONFile::encodeLine(AskReply{"block", AskReply::Scope::once, true}.toJSON()),
              R"({"decision":"block","scope":"once","timedOut":true})");
}

// allows() compares the decision with "allow" exactly, so case and spelling variants and empty
// text all refuse.
TEST(AskReply, AllowsOnlyTheExactWord) {
    EXPECT_TRUE((AskReply{"allow", AskReply::Scope::once, std::nullopt}.allows()));
    for (const char* word : {"Allow", "allowed", "pong", "", "ALLOW"})
        EXPECT_FALSE((AskReply{word, AskReply::Scope::once, std::nullopt}.allows())) << word;
}

// fromRaw is case-sensitive and rawValue gives the lower-case word.
TEST(AskReply, ScopeFromRawValueIsExact) {
    EXPECT_EQ(fromRaw<AskReply::Scope>("always"), AskReply::Scope::always);
    EXPECT_EQ(fromRaw<AskReply::Scope>("Always"), std::nullopt);
    EXPECT_EQ(rawValue(AskReply::Scope::project), "project");
}

}  // namespace
}  // namespace brask
