/*
 * Checks the JSON form of ActionEvent, RuleMatch and EventRecord: which keys appear, in what
 * order, how each round-trips, and which inputs decoding rejects. event() and record() give base
 * values, and each test changes one field at a time before encoding or decoding.
 */
#include <gtest/gtest.h>

#include "model/ActionEvent.h"
#include "model/EventRecord.h"
#include "model/RuleMatch.h"

namespace brask {
namespace {

// Keys in the order iteration gives, so comparing against a list checks order as well as
// membership; the expected lists are alphabetical.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

ActionEvent event() { return ActionEvent(Agent::claude, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, "/w", "/w"); }

// Traced: a non-empty command wins. With the command empty, the paths are joined by single spaces
// with no quoting. With no paths, an empty but present url still wins and yields an empty target;
// only an absent url falls through to the tool name.
TEST(ActionEvent, Target) {
    auto e = event();
    e.command = "git status";
    e.paths = {"/a", "/b"};
    EXPECT_EQ(e.target(), "git status");
    e.command = "";
    e.paths = {"/a", "/b c"};
    EXPECT_EQ(e.target(), "/a /b c");
    e.paths.clear();
    e.url = "";
    EXPECT_EQ(e.target(), "");
    e.url.reset();
    EXPECT_EQ(e.target(), "Bash");
    e.tool = "";
    EXPECT_EQ(e.target(), "");
}

// Unset optional fields are left out, while paths and unsafeReasons are written even when empty.
TEST(ActionEvent, FreshEventEncodesTheNineAlwaysPresentKeys) {
    EXPECT_EQ(keysOf(event().toJSON()), (std::vector<std::string>{"agent", "cwd", "hookEvent", "kind", "paths", "phase",
                                                                  "project", "tool", "unsafeReasons"}));
}

TEST(ActionEvent, RoundTripsWithEveryField) {
    auto e = event();
    e.command = "ls";
    e.paths = {"/x"};
    e.url = "https://a";
    e.content = "c";
    e.sessionId = "s";
    e.permissionMode = "default";
    e.mcpServer = "m";
    e.unsafeReasons = {"r"};
    e.globs = std::vector<std::string>{"*.ts"};
    e.searchPattern = "p";
    e.inputBytes = 12;
    e.tooDeep = true;
    json j = e.toJSON();
    // The 9 keys always present plus the 10 optional fields set above give 19.
    EXPECT_EQ(j.size(), 19u);
    EXPECT_EQ(j["tooDeep"], true);
    auto back = ActionEvent::fromJSON(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJSON(), j);
}

// A missing required key fails; null for an optional reads as absent; a wrong type in an optional
// fails the whole event; enum names must match case exactly; unknown keys are ignored.
TEST(ActionEvent, StrictDecoding) {
    json j = event().toJSON();
    auto without = j;
    without.erase("unsafeReasons");
    EXPECT_FALSE(ActionEvent::fromJSON(without));
    auto nullBytes = j;
    nullBytes["inputBytes"] = nullptr;
    auto decoded = ActionEvent::fromJSON(nullBytes);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->inputBytes);
    auto wrongOptional = j;
    wrongOptional["command"] = 5;
    EXPECT_FALSE(ActionEvent::fromJSON(wrongOptional));
    auto badEnum = j;
    badEnum["kind"] = "Shell";
    EXPECT_FALSE(ActionEvent::fromJSON(badEnum));
    auto extra = j;
    extra["extra"] = true;
    EXPECT_TRUE(ActionEvent::fromJSON(extra));
}

// All six fields are written. reason is required and takes part in equality, so one trailing space
// makes two matches differ.
TEST(RuleMatch, JSONFormAndEquality) {
    RuleMatch m{"secret.ssh", "SSH keys", "secrets", Severity::critical, RuleAction::block, "reads an SSH key"};
    json j = m.toJSON();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"action", "category", "reason", "ruleId", "ruleName", "severity"}));
    EXPECT_EQ(RuleMatch::fromJSON(j), m);
    j.erase("reason");
    EXPECT_FALSE(RuleMatch::fromJSON(j));
    RuleMatch other = m;
    other.reason += " ";
    EXPECT_NE(other, m);
}

EventRecord record() {
    EventRecord r;
    // A fixed id and time make the encoded line exact to the byte.
    r.id = "0F8E4A0C-1D2B-4C3D-9E8F-0A1B2C3D4E5F";
    r.ts = *JSONFile::parseDate("2025-03-04T05:06:07Z");
    r.agent = Agent::codex;
    r.hookEvent = "PreToolUse";
    r.kind = ActionKind::shell;
    r.tool = "Bash";
    r.summary = "ls /tmp";
    r.cwd = "/w";
    r.project = "/code/app/";
    return r;
}

TEST(EventRecord, MinimalRecordHasTheElevenKeys) {
    std::string line = JSONFile::encodeLine(record().toJSON());
    // outcome and via are never set in record(), yet they are written as allowed and noMatch.
    EXPECT_EQ(line,
              R"({"agent":"codex","cwd":"/w","hookEvent":"PreToolUse","id":"0F8E4A0C-1D2B-4C3D-9E8F-0A1B2C3D4E5F",)"
              R"("kind":"shell","outcome":"allowed","project":"/code/app/","summary":"ls /tmp","tool":"Bash",)"
              R"("ts":"2025-03-04T05:06:07Z","via":"noMatch"})");
    // The last name of the project path, with its trailing slash ignored.
    EXPECT_EQ(record().projectName(), "app");
}

TEST(EventRecord, FullRecordKeyOrderAndRoundTrip) {
    auto r = record();
    r.sessionId = "s";
    r.ruleId = "cmd.rm-critical";
    r.ruleName = "n";
    r.reason = "why";
    r.severity = Severity::high;
    r.wouldBe = Outcome::blocked;
    r.unsafe = std::vector<std::string>{"agent runs as root"};
    r.latencyMs = 3;
    r.outcome = Outcome::observed;
    r.via = Via::observeMode;
    json j = r.toJSON();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"agent", "cwd", "hookEvent", "id", "kind", "latencyMs", "outcome",
                                                   "project", "reason", "ruleId", "ruleName", "sessionId", "severity",
                                                   "summary", "tool", "ts", "unsafe", "via", "wouldBe"}));
    EXPECT_EQ(EventRecord::fromJSON(j), r);
}

// A number given as text, a value with the wrong case and a time with fractional seconds each
// fail. Null for sessionId reads as absent. An unknown key is dropped, so re-encoding gives the
// original object.
TEST(EventRecord, StrictDecoding) {
    json j = record().toJSON();
    auto text = j;
    text["latencyMs"] = "3";
    EXPECT_FALSE(EventRecord::fromJSON(text));
    auto capital = j;
    capital["outcome"] = "Allowed";
    EXPECT_FALSE(EventRecord::fromJSON(capital));
    auto nullSession = j;
    nullSession["sessionId"] = nullptr;
    ASSERT_TRUE(EventRecord::fromJSON(nullSession));
    EXPECT_FALSE(EventRecord::fromJSON(nullSession)->sessionId);
    auto extra = j;
    extra["later"] = 1;
    auto decoded = EventRecord::fromJSON(extra);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toJSON(), j);
    auto fraction = j;
    fraction["ts"] = "2025-03-04T05:06:07.5Z";
    EXPECT_FALSE(EventRecord::fromJSON(fraction));
}

}  // namespace
}  // namespace brask
