/*
 * Tests how observe-mode records become notices and how ObserveNotifier limits them. The static
 * notice builds a title and body only for observed records whose wouldBe is blocked or asked, and
 * shouldNotify returns false for every other record. For notice-worthy records it applies a gap
 * per rule key and a cap of notices inside a sliding window, as the tests bear out for the three
 * constructor numbers: gap seconds, window seconds and notices allowed per window. Each limit test
 * drives one notifier with instants counted from one start time t0.
 */
#include <gtest/gtest.h>

#include "log/EventLogTestSupport.h"
#include "log/ObserveNotifier.h"
#include "model/Text.h"

namespace brask::test {
namespace {

using std::chrono::seconds;

// Builds an observed record on a shared minimal record. The id and name feed the rule key and the
// title, and wouldBe defaults to blocked, so the record is notice-worthy unless a test changes it.
EventRecord observed(std::optional<std::string> ruleId, std::optional<std::string> ruleName = std::nullopt,
                     Outcome wouldBe = Outcome::blocked) {
    EventRecord r = minimalRecord(utc(2026, 3, 14), "git reset --hard");
    r.agent = Agent::claude;
    r.outcome = Outcome::observed;
    r.via = Via::observeMode;
    r.wouldBe = wouldBe;
    r.ruleId = std::move(ruleId);
    r.ruleName = std::move(ruleName);
    return r;
}

TEST(ObserveNotifierNotice, TitleNamesWhatEnforceModeWouldHaveDoneAndTheRule) {
    // With a rule name, the title puts it after the verb of the would-be outcome, and the body
    // joins the agent's display name and the summary with a middle dot.
    auto blocked = ObserveNotifier::notice(observed("git.reset-hard", "Hard reset"));
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->title, "Would have blocked: Hard reset");
    EXPECT_EQ(blocked->body, "Claude Code \u00B7 git reset --hard");

    // With no rule name the title falls back to a generic phrase, even though an id is given.
    auto asked = ObserveNotifier::notice(observed("git.reset-hard", std::nullopt, Outcome::asked));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Would have asked: risky action");
}

TEST(ObserveNotifierNotice, OnlyObservedCallsThatWouldHaveBeenStoppedGetOne) {
    auto blockedOutright = observed("r");
    blockedOutright.outcome = Outcome::blocked;
    auto withoutWouldBe = observed("r");
    withoutWouldBe.wouldBe.reset();
    // Four records that must give no notice: a plain blocked outcome, an observed one without
    // wouldBe, and observed ones whose wouldBe is allowed or observed.
    for (const auto& record : {blockedOutright, withoutWouldBe, observed("r", "n", Outcome::allowed),
                               observed("r", "n", Outcome::observed)}) {
        EXPECT_FALSE(ObserveNotifier::notice(record));
        // A fresh notifier for each record, so the follow-up check sees only what this one record
        // might have counted.
        ObserveNotifier notifier(60, 300, 3);
        EXPECT_FALSE(notifier.shouldNotify(record, utc(2026, 3, 14)));
        // Nothing was counted: a notice-worthy record of the same rule goes through at once.
        EXPECT_TRUE(notifier.shouldNotify(observed("r"), utc(2026, 3, 14)));
    }
}

TEST(ObserveNotifierNotice, BodyKeepsTheFirst120CharactersOfTheSummary) {
    std::string summary;
    // 300 characters alternate an accented e built from two code points and a joined emoji built
    // from three, so a cut by bytes or code points would split a character.
    for (int i = 0; i < 300; ++i) summary += i % 2 ? "e\u0301" : "\U0001F469\u200D\U0001F4BB";  // é, 👩‍💻
    auto record = observed("r");
    record.summary = summary;
    auto notice = ObserveNotifier::notice(record);
    ASSERT_TRUE(notice);
    std::string prefix = "Claude Code \u00B7 ";
    // rfind at position 0 only checks that the body starts with the prefix.
    ASSERT_EQ(notice->body.rfind(prefix, 0), 0u);
    std::string shown = notice->body.substr(prefix.size());
    EXPECT_EQ(Text::characterCount(shown), 120u);
    EXPECT_EQ(shown, Text::characterPrefix(summary, 120));
    // The 120th character has index 119, which is odd, so the body ends with the whole accented e
    // and not with its bare letter.
    EXPECT_EQ(shown.substr(shown.size() - 3), "e\u0301");
}

TEST(ObserveNotifierLimit, SameRuleWaitsThePerRuleGapAndOtherRulesOnlyTheWindow) {
    ObserveNotifier notifier(60, 300, 10);
    Date t0 = utc(2026, 3, 14);
    // With a 60-second gap and room for 10 notices, a passes at t0 and b, another key, needs only
    // room in the window.
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), t0));
    EXPECT_TRUE(notifier.shouldNotify(observed("b"), t0 + seconds(1)));
    EXPECT_FALSE(notifier.shouldNotify(observed("a"), t0 + seconds(59)));
    // Exactly 60 seconds after a's notice the gap counts as passed, so the bound is inclusive.
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), t0 + seconds(60)));
    // The gap runs from the last notice given, not from the refused one.
    EXPECT_FALSE(notifier.shouldNotify(observed("a"), t0 + seconds(119)));
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), t0 + seconds(120)));
}

TEST(ObserveNotifierLimit, RuleKeyFallsBackToTheNameThenToAQuestionMark) {
    ObserveNotifier notifier(60, 300, 10);
    Date t0 = utc(2026, 3, 14);
    // Without an id the name is the key, so a second record one second later falls inside its gap.
    EXPECT_TRUE(notifier.shouldNotify(observed(std::nullopt, "Hard reset"), t0));
    EXPECT_FALSE(notifier.shouldNotify(observed(std::nullopt, "Hard reset"), t0 + seconds(1)));
    // Neither id nor name gives the key "?", a new key, so it passes and then starts its own gap.
    EXPECT_TRUE(notifier.shouldNotify(observed(std::nullopt, std::nullopt), t0 + seconds(2)));
    EXPECT_FALSE(notifier.shouldNotify(observed(std::nullopt, std::nullopt), t0 + seconds(3)));
    // A rule whose id is the text "?" shares the key of records without id and name.
    EXPECT_FALSE(notifier.shouldNotify(observed("?"), t0 + seconds(4)));
    // An id takes precedence over the name.
    EXPECT_TRUE(notifier.shouldNotify(observed("other", "Hard reset"), t0 + seconds(5)));
}

TEST(ObserveNotifierLimit, WindowCapsNoticesAndForgetsThemAfterTheWindow) {
    ObserveNotifier notifier(60, 300, 3);
    Date t0 = utc(2026, 3, 14);
    // With at most 3 notices per 300 seconds, a, b and c fill the window, and d is refused at 50
    // and 299 although its key is new.
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), t0));
    EXPECT_TRUE(notifier.shouldNotify(observed("b"), t0 + seconds(20)));
    EXPECT_TRUE(notifier.shouldNotify(observed("c"), t0 + seconds(40)));
    EXPECT_FALSE(notifier.shouldNotify(observed("d"), t0 + seconds(50)));
    EXPECT_FALSE(notifier.shouldNotify(observed("d"), t0 + seconds(299)));
    // At exactly the window's length the first notice no longer counts.
    EXPECT_TRUE(notifier.shouldNotify(observed("d"), t0 + seconds(300)));
    // At 301 the window holds b, c and d, three notices again, so e is refused.
    EXPECT_FALSE(notifier.shouldNotify(observed("e"), t0 + seconds(301)));
}

// One notice per 100 seconds: b is refused at 90 by the window alone. If that refusal had started
// b's 60-second gap, b would still wait at 100, yet it passes once a leaves the window.
TEST(ObserveNotifierLimit, RefusalByTheWindowDoesNotStartTheRulesGap) {
    ObserveNotifier notifier(60, 100, 1);
    Date t0 = utc(2026, 3, 14);
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), t0));
    EXPECT_FALSE(notifier.shouldNotify(observed("b"), t0 + seconds(90)));
    EXPECT_TRUE(notifier.shouldNotify(observed("b"), t0 + seconds(100)));
}

TEST(ObserveNotifierLimit, NoNoticeWhenTheWindowAllowsNone) {
    // A window count of zero refuses even the first notice of a key with no gap.
    ObserveNotifier notifier(0, 300, 0);
    EXPECT_FALSE(notifier.shouldNotify(observed("a"), utc(2026, 3, 14)));
    EXPECT_FALSE(notifier.shouldNotify(observed("b"), utc(2026, 3, 15)));
}

// a passes at the earliest and again at the latest Date, which are the ends of the whole range; b
// at the latest instant then finds the one-notice window full.
TEST(ObserveNotifierLimit, DatesFarApartDoNotOverflow) {
    ObserveNotifier notifier(60, 300, 1);
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), Date::min()));
    EXPECT_TRUE(notifier.shouldNotify(observed("a"), Date::max()));
    EXPECT_FALSE(notifier.shouldNotify(observed("b"), Date::max()));
}

}  // namespace
}  // namespace brask::test
