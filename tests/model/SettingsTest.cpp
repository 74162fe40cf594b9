/*
 * Tests how BraskSettings loads from a settings file, falling back field by field, and how it
 * saves; how its pause and observe-period count work; and how DecisionBook loads, looks up,
 * expires, prunes and saves remembered decisions and exceptions. The fixture points both override
 * variables into a fresh temporary folder. Its helpers create the support folder and then write to
 * the file paths Paths gives, so each test starts with neither file present. The exact-second
 * tests pass a fixed moment so the clock plays no part.
 */
#include <gtest/gtest.h>

#include "model/BraskSettings.h"
#include "model/DecisionBook.h"
#include "model/Paths.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

using test::ScopedEnv;
using test::TempDir;

struct SupportFixture : ::testing::Test {
    TempDir dir;
    // Members are made in declaration order, so dir exists before these two read it.
    ScopedEnv home{"KESTRO_HOME_OVERRIDE", dir.path()};
    ScopedEnv support{"KESTRO_SUPPORT_OVERRIDE", dir / "support"};

    // Overwrites any earlier content, so each case below stands alone.
    void writeSettings(const std::string& text) {
        test::makeDirs(dir / "support");
        test::writeFile(Paths::settingsFile(), text);
    }
    void writeDecisions(const std::string& text) {
        test::makeDirs(dir / "support");
        test::writeFile(Paths::decisionsFile(), text);
    }
};

// With no file at all, mode is observe, but a present file that lacks mode falls back to enforce,
// as the first case of the next test shows.
TEST_F(SupportFixture, NoSettingsFileGivesTheDefaults) {
    auto s = BraskSettings::load();
    EXPECT_EQ(s, BraskSettings{});
    EXPECT_EQ(s.mode, ProtectionMode::observe);
    EXPECT_EQ(s.preset, Preset::balanced);
    EXPECT_EQ(s.askTimeout, 60);
    EXPECT_EQ(s.timeoutAction, Fallback::block);
    EXPECT_EQ(s.noAppFallback, Fallback::block);
    EXPECT_FALSE(s.preferNativeAsk);
    EXPECT_FALSE(s.isPaused());
    EXPECT_EQ(s.retentionDays, 30);
    EXPECT_TRUE(s.notifyOnBlock && s.notifyInObserve && s.autoRepairHooks);
}

TEST_F(SupportFixture, FieldsFallBackOneByOne) {
    struct Case {
        std::string file;
        std::function<void(const BraskSettings&)> check;
    };
    // Each field decodes on its own: a bad value costs only that field. A file that does not
    // parse, is empty or is not an object gets every fallback, with mode enforce. Numbers must be
    // integral: 3e1 gives 30, while 30.5 and the string 30 give 60; 0 and -5 are kept as given.
    const std::vector<Case> cases = {
        {"{}", [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::enforce); }},
        // A file that is there but is no settings object fails closed: every fallback.
        {"[]", [](auto& s) { EXPECT_EQ(s, *BraskSettings::fromJSON(json::object())); }},
        {"not json", [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::enforce); }},
        {"", [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::enforce); }},
        {"{\"mode\":\"observe\",\"preset\":\"strict\"", [](auto& s) {
             // The object lacks its closing brace, so nothing parses, and both its observe and its
             // strict are lost.
             EXPECT_EQ(s.mode, ProtectionMode::enforce);
             EXPECT_EQ(s.preset, Preset::balanced);
         }},
        {R"({"mode":"Observe"})", [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::enforce); }},
        {R"({"mode":"observe","askTimeout":"30"})", [](auto& s) { EXPECT_EQ(s.askTimeout, 60); }},
        {R"({"askTimeout":0})", [](auto& s) { EXPECT_EQ(s.askTimeout, 0); }},
        {R"({"askTimeout":-5})", [](auto& s) { EXPECT_EQ(s.askTimeout, -5); }},
        {R"({"askTimeout":30.5})", [](auto& s) { EXPECT_EQ(s.askTimeout, 60); }},
        {R"({"askTimeout":3e1})", [](auto& s) { EXPECT_EQ(s.askTimeout, 30); }},
        {R"({"preset":"strict","askTimeout":1e400,"retentionDays":-1e400})", [](auto& s) {
             // Out-of-range numbers fall back to 60 and 30, while preset in the same file is kept.
             EXPECT_EQ(s.preset, Preset::strict);
             EXPECT_EQ(s.askTimeout, 60);
             EXPECT_EQ(s.retentionDays, 30);
         }},
        {R"({"ruleOverrides":{"git.force-push":"block","secret.env":"blok"}})",
         [](auto& s) { EXPECT_TRUE(s.ruleOverrides.empty()); }},
        {R"({"ruleOverrides":{"git.force-push":"block"},"preset":"strict"})",
         [](auto& s) {
             // One bad action, blok, in the previous case empties the whole map; here a valid map
             // is kept alongside preset.
             EXPECT_EQ(s.ruleOverrides.at("git.force-push"), RuleAction::block);
             EXPECT_EQ(s.preset, Preset::strict);
         }},
        {R"({"customRules":[{"id":"a","name":"A","kind":"regex","pattern":"x","action":"ask","severity":"low","agents":[]}],"retentionDays":7})",
         [](auto& s) {
             // A rule missing enabled drops the whole list while retentionDays is kept; the next
             // case drops the list for the agent spelled Claude.
             EXPECT_TRUE(s.customRules.empty());
             EXPECT_EQ(s.retentionDays, 7);
         }},
        {R"({"customRules":[{"id":"a","name":"A","kind":"regex","pattern":"x","action":"ask","severity":"low","agents":["Claude"],"enabled":true}]})",
         [](auto& s) { EXPECT_TRUE(s.customRules.empty()); }},
        {R"({"pausedUntil":"2999-01-01T00:00:00.5Z"})", [](auto& s) {
             // Fractional seconds make the date unreadable, so there is no pause; the same date in
             // whole seconds pauses.
             EXPECT_FALSE(s.pausedUntil);
             EXPECT_FALSE(s.isPaused());
         }},
        {R"({"pausedUntil":"2999-01-01T00:00:00Z"})", [](auto& s) { EXPECT_TRUE(s.isPaused()); }},
        {R"({"preferNativeAsk":1,"notifyOnBlock":false})", [](auto& s) {
             // 1 is not a boolean, so the default false stays; the explicit false for
             // notifyOnBlock is used.
             EXPECT_FALSE(s.preferNativeAsk);
             EXPECT_FALSE(s.notifyOnBlock);
         }},
        {std::string(200000, '['), [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::enforce); }},
        // One bad byte, one lone surrogate or one value nested too deeply costs nothing else.
        {"{\"mode\":\"observe\",\"x\":\"\xff\"}", [](auto& s) { EXPECT_EQ(s.mode, ProtectionMode::observe); }},
        {"{\"mode\":\"observe\",\"preset\":\"strict\",\"x\":\"\\ud800\"}", [](auto& s) {
             // The lone surrogate escape under x leaves both mode and preset readable.
             EXPECT_EQ(s.mode, ProtectionMode::observe);
             EXPECT_EQ(s.preset, Preset::strict);
         }},
        {"{\"mode\":\"observe\",\"x\":" + std::string(600, '[') + std::string(600, ']') + ",\"askTimeout\":9}",
         [](auto& s) {
             // 600 levels of nesting under an unknown key do not stop the fields around it.
             EXPECT_EQ(s.mode, ProtectionMode::observe);
             EXPECT_EQ(s.askTimeout, 9);
         }},
        {"{\"ruleOverrides\":" + std::string(600, '[') + std::string(600, ']') + ",\"retentionDays\":9}",
         [](auto& s) {
             // The same nesting under ruleOverrides costs that field alone.
             EXPECT_TRUE(s.ruleOverrides.empty());
             EXPECT_EQ(s.retentionDays, 9);
         }},
    };
    for (const auto& c : cases) {
        // Tracing only the first 80 characters keeps the 200000-character case readable in failure
        // output.
        SCOPED_TRACE(c.file.substr(0, 80));
        writeSettings(c.file);
        c.check(BraskSettings::load());
    }
}

// observeSince is unset and left out of the file, the slash in the rule id is written escaped as
// a\/b, and loading gives back an equal value.
TEST_F(SupportFixture, SaveRoundTripsAndLeavesOutAbsentDates) {
    BraskSettings s;
    s.mode = ProtectionMode::enforce;
    s.ruleOverrides["a/b"] = RuleAction::off;
    s.customRules.push_back({"r1", "No prod", CustomRule::Kind::commandPattern, "prod", RuleAction::ask, Severity::high,
                             {Agent::codex}, true});
    s.save();
    std::string text = test::readFile(Paths::settingsFile());
    EXPECT_EQ(text.find("observeSince"), std::string::npos);
    EXPECT_NE(text.find(R"("a\/b")"), std::string::npos);
    EXPECT_EQ(BraskSettings::load(), s);
}

TEST(Settings, WouldHaveBeenStoppedCountsFromObserveSince) {
    BraskSettings s;
    s.observeSince = *JSONFile::parseDate("2025-01-01T00:00:00Z");
    auto after = *JSONFile::parseDate("2025-01-02T00:00:00Z");
    auto before = *JSONFile::parseDate("2024-12-31T00:00:00Z");
    auto make = [](Date ts, std::optional<Outcome> wouldBe) {
        EventRecord r;
        r.ts = ts;
        r.outcome = Outcome::observed;
        r.wouldBe = wouldBe;
        return r;
    };
    // Of four observed records, the first two come after observeSince with a wouldBe; the third
    // has none and the fourth is earlier, so the count is 2.
    std::vector<EventRecord> records{make(after, Outcome::blocked), make(after, Outcome::asked),
                                     make(after, std::nullopt), make(before, Outcome::blocked)};
    EXPECT_EQ(s.wouldHaveBeenStopped(records), 2);
}

// A shell event running git push whose cwd and project are both the given path.
ActionEvent callIn(const std::string& project, Agent agent = Agent::claude) {
    ActionEvent e(agent, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, project, project);
    e.command = "git push";
    return e;
}

// A remembered entry with no scope. extra goes before the closing brace, so it starts with a
// comma. A key repeated in extra, such as id, takes the later value, as the B check below shows.
std::string decision(const std::string& extra) {
    return R"({"id":"A","ruleId":"git.push","target":"git push","allow":true,"createdAt":"2025-01-01T00:00:00Z")" + extra + "}";
}

TEST_F(SupportFixture, BookDecodingSkipsOnlyTheEntriesThatFail) {
    EXPECT_EQ(DecisionBook::load(), DecisionBook{});
    writeDecisions(R"({"remembered":[]})");
    EXPECT_EQ(DecisionBook::load(), DecisionBook{});
    const std::string exception =
        R"({"id":"E","note":"n","createdAt":"2025-01-01T00:00:00Z","expiresAt":"2999-01-01T00:00:00Z"})";
    // The first entry has no scope and is dropped; the second has scope everywhere and id B.
    writeDecisions(R"({"remembered":[)" + decision("") + "," + decision(R"(,"scope":"everywhere","id":"B")") +
                   R"(],"exceptions":[)" + exception + "]}");
    auto book = DecisionBook::load();
    ASSERT_EQ(book.remembered.size(), 1u) << "the decision without scope is left out";
    EXPECT_EQ(book.remembered[0].id, "B");
    EXPECT_EQ(book.exceptions.size(), 1u);
    struct Case {
        const char* name;
        std::string entry;
    };
    const std::vector<Case> bad = {
        {"fractionalSecond", decision(R"(,"scope":"everywhere","expiresAt":"2999-01-01T00:00:00.250Z")")},
        {"unknownScope", decision(R"(,"scope":"anywhere")")},
        {"nullTarget", decision(R"(,"scope":"everywhere","target":null)")},
        {"notAnObject", "\"text\""},
        {"deep", std::string(600, '[') + std::string(600, ']')},
    };
    for (const auto& c : bad) {
        // Each bad entry sits between two good ones. In the project of A2, the escaped é stays,
        // while the lone surrogate escape and the raw invalid byte each become U+FFFD.
        writeDecisions(R"({"remembered":[)" + decision(R"(,"scope":"everywhere","id":"A1")") + "," + c.entry + "," +
                       decision(R"(,"scope":"project","id":"A2","project":"\u00e9\ud800)" "\xff" R"(")") +
                       R"(],"exceptions":[)" + exception + "]}");
        book = DecisionBook::load();
        ASSERT_EQ(book.remembered.size(), 2u) << c.name;
        EXPECT_EQ(book.remembered[0].id, "A1") << c.name;
        EXPECT_EQ(book.remembered[1].project, "\u00e9\uFFFD\uFFFD") << c.name;
        EXPECT_EQ(book.exceptions.size(), 1u) << c.name;
    }
    // A null project with scope everywhere is accepted, unlike the null target above.
    writeDecisions(R"({"remembered":[)" + decision(R"(,"scope":"everywhere","project":null)") + R"(],"exceptions":[]})");
    EXPECT_EQ(DecisionBook::load().remembered.size(), 1u);
}

TEST(DecisionBook, RememberedLookup) {
    auto make = [](RememberedScope scope, std::optional<std::string> project, bool allow,
                   std::optional<Agent> agent = std::nullopt) {
        return RememberedDecision::make(agent, project, "git.push", "git push", allow, scope, std::nullopt);
    };
    DecisionBook book;
    book.remembered = {make(RememberedScope::project, "/work/app", false)};
    // Project scope compares the path as an exact string: a trailing slash or the parent folder
    // does not match, and neither does another rule id.
    EXPECT_TRUE(book.rememberedFor(callIn("/work/app"), "git.push"));
    EXPECT_FALSE(book.rememberedFor(callIn("/work/app/"), "git.push"));
    EXPECT_FALSE(book.rememberedFor(callIn("/work"), "git.push"));
    EXPECT_FALSE(book.rememberedFor(callIn("/work/app"), "git.other"));

    // An entry for one agent matches only that agent.
    book.remembered = {make(RememberedScope::everywhere, std::nullopt, true, Agent::codex)};
    EXPECT_TRUE(book.rememberedFor(callIn("/anywhere", Agent::codex), "git.push"));
    EXPECT_FALSE(book.rememberedFor(callIn("/anywhere", Agent::claude), "git.push"));

    book.remembered = {make(RememberedScope::project, std::nullopt, true)};
    EXPECT_FALSE(book.rememberedFor(callIn("/work/app"), "git.push")) << "project scope without a project";

    book.remembered = {make(RememberedScope::everywhere, std::nullopt, false),
                       make(RememberedScope::everywhere, std::nullopt, true)};
    ASSERT_TRUE(book.rememberedFor(callIn("/w"), "git.push"));
    EXPECT_FALSE(book.rememberedFor(callIn("/w"), "git.push")->allow) << "the earlier entry wins";

    // The target must equal the command exactly; a trailing space misses.
    auto trailing = callIn("/w");
    trailing.command = "git push ";
    EXPECT_FALSE(book.rememberedFor(trailing, "git.push"));

    // An end one second in the past means the entry no longer applies.
    book.remembered = {RememberedDecision::make(std::nullopt, std::nullopt, "git.push", "git push", true,
                                                RememberedScope::everywhere, platform::now() - std::chrono::seconds(1))};
    EXPECT_FALSE(book.rememberedFor(callIn("/w"), "git.push"));
}

TEST(DecisionBook, ExceptionLookupAndPrune) {
    auto tomorrow = platform::now() + std::chrono::hours(24);
    auto past = platform::now() - std::chrono::seconds(1);
    DecisionBook book;
    // An exception with no project, agent or rule applies to any call and any rule id; one with
    // all three needs each of them to match.
    book.exceptions = {BraskException::make(std::nullopt, std::nullopt, std::nullopt, "all", tomorrow)};
    EXPECT_TRUE(book.exceptionFor(callIn("/w"), "anything"));
    book.exceptions = {BraskException::make("/p", Agent::cursor, "git.push", "one", tomorrow)};
    EXPECT_TRUE(book.exceptionFor(callIn("/p", Agent::cursor), "git.push"));
    EXPECT_FALSE(book.exceptionFor(callIn("/p", Agent::claude), "git.push"));
    EXPECT_FALSE(book.exceptionFor(callIn("/p", Agent::cursor), "git.other"));
    book.exceptions = {BraskException::make(std::nullopt, std::nullopt, std::nullopt, "old", past)};
    EXPECT_FALSE(book.exceptionFor(callIn("/w"), "x"));

    // a has no end, b ended a second ago and c ends tomorrow: pruning keeps a and c in order and
    // drops the past exception, emptying that list.
    auto a = RememberedDecision::make(std::nullopt, std::nullopt, "r", "t", true, RememberedScope::everywhere, std::nullopt);
    auto b = RememberedDecision::make(std::nullopt, std::nullopt, "r", "t", true, RememberedScope::everywhere, past);
    auto c = RememberedDecision::make(std::nullopt, std::nullopt, "r", "t", true, RememberedScope::everywhere, tomorrow);
    book.remembered = {a, b, c};
    book.pruneExpired();
    EXPECT_EQ(book.remembered, (std::vector<RememberedDecision>{a, c}));
    EXPECT_TRUE(book.exceptions.empty());
}

// A stored end that equals the current moment is over: at that second the entry no longer
// applies, one second earlier it still does.
TEST(DecisionBook, ExpiryAtExactlyTheCurrentSecond) {
    // A fixed moment keeps the clock out; each lookup, isExpired and prune below is given row.at
    // as its current time.
    const Date now = *JSONFile::parseDate("2026-06-01T12:00:00Z");
    const Date later = now + std::chrono::seconds(1);
    const Date earlier = now - std::chrono::seconds(1);
    struct Row {
        Date at;
        bool expired;
    };
    // Rows run one second before, exactly at and one second after the stored end of both entries.
    for (const Row& row : {Row{earlier, false}, Row{now, true}, Row{later, true}}) {
        SCOPED_TRACE(JSONFile::formatDate(row.at));
        DecisionBook book;
        book.remembered = {RememberedDecision::make(std::nullopt, std::nullopt, "git.push", "git push", false,
                                                    RememberedScope::everywhere, now)};
        book.exceptions = {BraskException::make(std::nullopt, std::nullopt, std::nullopt, "until noon", now)};
        EXPECT_EQ(book.remembered[0].isExpired(row.at), row.expired);
        EXPECT_EQ(book.exceptions[0].isExpired(row.at), row.expired);
        EXPECT_EQ(book.rememberedFor(callIn("/w"), "git.push", row.at).has_value(), !row.expired);
        EXPECT_EQ(book.exceptionFor(callIn("/w"), "git.push", row.at).has_value(), !row.expired);
        book.pruneExpired(row.at);
        EXPECT_EQ(book.remembered.size(), row.expired ? 0u : 1u);
        EXPECT_EQ(book.exceptions.size(), row.expired ? 0u : 1u);
    }
    // Without an end a remembered decision never expires.
    auto forGood = RememberedDecision::make(std::nullopt, std::nullopt, "r", "t", true, RememberedScope::everywhere,
                                            std::nullopt);
    // Even the latest representable moment does not expire it.
    EXPECT_FALSE(forGood.isExpired(Date::max()));
}

TEST(Settings, PauseEndsAtExactlyItsSecond) {
    const Date now = *JSONFile::parseDate("2026-06-01T12:00:00Z");
    BraskSettings settings;
    settings.pausedUntil = now;
    EXPECT_TRUE(settings.isPaused(now - std::chrono::seconds(1)));
    // The pause holds one second before its end and is over at the end itself; with no end set,
    // there is no pause.
    EXPECT_FALSE(settings.isPaused(now));
    settings.pausedUntil.reset();
    EXPECT_FALSE(settings.isPaused(now));
}

TEST_F(SupportFixture, BookSaveRoundTrip) {
    DecisionBook book;
    book.remembered = {RememberedDecision::make(Agent::gemini, "/p", "r", "t", false, RememberedScope::project,
                                                std::nullopt)};
    book.exceptions = {BraskException::make(std::nullopt, std::nullopt, "r", "note",
                                            *JSONFile::parseDate("2999-01-01T00:00:00Z"))};
    // Dates are stored in whole seconds.
    book.remembered[0].createdAt = *JSONFile::parseDate("2025-01-01T00:00:00Z");
    book.exceptions[0].createdAt = *JSONFile::parseDate("2025-01-01T00:00:00Z");
    book.save();
    EXPECT_EQ(DecisionBook::load(), book);
    // Ids are 36 characters and hold no lowercase a to f.
    EXPECT_EQ(book.remembered[0].id.size(), 36u);
    EXPECT_EQ(book.remembered[0].id.find_first_of("abcdef"), std::string::npos);
}

}  // namespace
}  // namespace brask
