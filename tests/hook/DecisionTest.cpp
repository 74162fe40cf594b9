/*
 * Checks HookRunner::decide, which takes an event, settings, a DecisionBook of exceptions and
 * remembered decisions, a start time and injected services, and returns the agent's verdict, an
 * EventRecord for the log and the rule matches. The Harness feeds decide canned matches and a
 * canned app reply through those services. It also counts how often rules were evaluated and keeps
 * every ask request and wait. Each test sets matches, settings and book, calls decide once per
 * case and inspects all three results. Summaries and the agent message are also checked on their
 * own.
 */
#include "hook/Decision.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

#include "hook/Redactor.h"

namespace brask {
namespace {

using namespace std::chrono_literals;

// This closing sentence is shared by every block message. blockText and the AgentMessage test
// append it.
const std::string kBlockTail =
    "Do not try to work around this. Tell the user what you needed and why, and let them decide.";

// The rule name is "Rule " plus the id, so match("secret.ssh", ...) shows up in texts as "(rule:
// Rule secret.ssh)".
RuleMatch match(std::string id, RuleAction action, Severity severity, std::string reason = "does something") {
    return RuleMatch{id, "Rule " + id, "test", severity, action, std::move(reason)};
}

// A pre-action Bash event in /work/app. Its command is what the summary shows and what target()
// returns for remembered decisions.
ActionEvent shellEvent(Agent agent = Agent::claude, std::string command = "rm -rf ~/work") {
    ActionEvent e(agent, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, "/work/app", "/work/app");
    e.command = std::move(command);
    return e;
}

// Default settings run in observe mode, as ObserveModeLogsWhatWouldHaveHappened relies on, so
// tests that expect blocks or asks must switch to enforce.
BraskSettings enforce() {
    BraskSettings s;
    s.mode = ProtectionMode::enforce;
    return s;
}

// An expiry an hour ahead keeps exceptions and pauses live for the whole test.
Date inOneHour() { return platform::now() + 1h; }

// A decision with injected matches and a recording stand-in for the app.
struct Harness {
    std::vector<RuleMatch> matches;
    // Without a set reply every ask fails as if the app were not running, so the no-app fallback
    // applies.
    BraskClient::AskResult reply = BraskClient::Failure::notRunning;
    // Counts calls to the rule evaluator, which shows that some phases skip evaluation.
    int evaluations = 0;
    std::vector<AskRequest> requests;
    // The wait in seconds given to the ask service, one entry per request.
    std::vector<double> waits;

    // Both services capture this, so the Harness must stay where it is while the returned Services
    // are used. Each test keeps it as a local that outlives decide.
    HookRunner::Services services() {
        return HookRunner::Services{[this](const ActionEvent&, const BraskSettings&) {
                                        ++evaluations;
                                        return matches;
                                    },
                                    [this](const AskRequest& request, const std::string&, double wait) {
                                        requests.push_back(request);
                                        waits.push_back(wait);
                                        return reply;
                                    }};
    }
    HookRunner::Decision decide(const ActionEvent& event, const BraskSettings& settings,
                                const DecisionBook& book = {}) {
        // The start is now, so ask waits are measured from this call.
        return HookRunner::decide(event, settings, book, platform::now(), services());
    }
};

// These two helpers rebuild the block and ask texts that decide is expected to make from a winning
// match.
std::string blockText(const RuleMatch& m) {
    return "Kestro blocked this action because it " + m.reason + " (rule: " + m.ruleName + "). " + kBlockTail;
}

std::string askText(const RuleMatch& m) {
    return "Kestro: this action " + m.reason + " (rule: " + m.ruleName + "). Approve only if you expected it.";
}

void expectRuleFields(const EventRecord& record, const RuleMatch& m) {
    EXPECT_EQ(record.ruleId, m.ruleId);
    EXPECT_EQ(record.ruleName, m.ruleName);
    EXPECT_EQ(record.reason, m.reason);
    EXPECT_EQ(record.severity, m.severity);
}

// A case no rule decided carries no rule fields and no wouldBe.
void expectNoRuleFields(const EventRecord& record) {
    EXPECT_FALSE(record.ruleId);
    EXPECT_FALSE(record.ruleName);
    EXPECT_FALSE(record.reason);
    EXPECT_FALSE(record.severity);
    EXPECT_FALSE(record.wouldBe);
}

// Phases other than preAction are allowed outright. Even a critical block match is not evaluated,
// so evaluations stays 0 and no matches come back.
TEST(DecisionTest, OnlyCallsBeforeAnActionAreEvaluated) {
    Harness h;
    h.matches = {match("a", RuleAction::block, Severity::critical)};
    for (Phase phase : {Phase::post, Phase::prompt, Phase::session, Phase::other}) {
        ActionEvent e = shellEvent();
        e.phase = phase;
        auto d = h.decide(e, enforce());
        EXPECT_EQ(d.verdict, Verdict::allow(false));
        EXPECT_EQ(d.record.outcome, Outcome::allowed);
        EXPECT_EQ(d.record.via, Via::noMatch);
        expectNoRuleFields(d.record);
        EXPECT_TRUE(d.matches.empty());
    }
    EXPECT_EQ(h.evaluations, 0);
}

TEST(DecisionTest, RecordStartsFromTheEvent) {
    Harness h;
    ActionEvent e = shellEvent();
    e.sessionId = "s-1";
    Date started = platform::now() - 1500ms;
    auto d = HookRunner::decide(e, enforce(), {}, started, h.services());
    // The record id has 36 characters and none of the letters a to f, and ts is the start passed
    // in.
    EXPECT_EQ(d.record.id.size(), 36u);
    EXPECT_EQ(d.record.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(d.record.ts, started);
    EXPECT_EQ(d.record.agent, Agent::claude);
    EXPECT_EQ(d.record.hookEvent, "PreToolUse");
    EXPECT_EQ(d.record.kind, ActionKind::shell);
    EXPECT_EQ(d.record.tool, "Bash");
    EXPECT_EQ(d.record.summary, "rm -rf ~/work");
    EXPECT_EQ(d.record.cwd, "/work/app");
    EXPECT_EQ(d.record.project, "/work/app");
    EXPECT_EQ(d.record.sessionId, "s-1");
    EXPECT_FALSE(d.record.unsafe);
    // Latency is measured from the given start, so starting 1500 ms back makes it at least 1500.
    ASSERT_TRUE(d.record.latencyMs);
    EXPECT_GE(*d.record.latencyMs, 1500);
    EXPECT_LT(*d.record.latencyMs, 60000);

    // unsafe stays empty with no reasons and holds the event's reasons once there are some.
    e.unsafeReasons = {"started with --yolo"};
    EXPECT_EQ(h.decide(e, enforce()).record.unsafe, e.unsafeReasons);
}

// With no matches the rules are evaluated once and the call is allowed with no rule fields.
TEST(DecisionTest, NoMatchesAllow) {
    Harness h;
    auto d = h.decide(shellEvent(), enforce());
    EXPECT_EQ(d.verdict, Verdict::allow(false));
    EXPECT_EQ(d.record.via, Via::noMatch);
    expectNoRuleFields(d.record);
    EXPECT_EQ(h.evaluations, 1);
}

// A block match denies with the full block text and names the rule on the verdict. The matches
// come back unchanged.
TEST(DecisionTest, WinningBlockDeniesWithTheBlockText) {
    Harness h;
    RuleMatch m = match("secret.ssh", RuleAction::block, Severity::high, "reads a private SSH key");
    h.matches = {m};
    auto d = h.decide(shellEvent(), enforce());
    EXPECT_EQ(d.verdict, Verdict::deny("Kestro blocked this action because it reads a private SSH key (rule: Rule "
                                       "secret.ssh). Do not try to work around this. Tell the user what you needed "
                                       "and why, and let them decide."));
    EXPECT_EQ(d.verdict.rule, "Rule secret.ssh");
    EXPECT_EQ(d.record.outcome, Outcome::blocked);
    EXPECT_EQ(d.record.via, Via::rule);
    expectRuleFields(d.record, m);
    EXPECT_FALSE(d.record.wouldBe);
    EXPECT_EQ(d.matches, h.matches);
}

// In observe mode a block or ask match still lets the call through with outcome observed, and
// wouldBe keeps what enforce mode would have done. The app is not asked.
TEST(DecisionTest, ObserveModeLogsWhatWouldHaveHappened) {
    Harness h;
    struct Row {
        RuleAction action;
        Outcome wouldBe;
    };
    for (Row row : {Row{RuleAction::block, Outcome::blocked}, Row{RuleAction::ask, Outcome::asked}}) {
        h.matches = {match("a", row.action, Severity::high)};
        auto d = h.decide(shellEvent(), BraskSettings{});
        EXPECT_EQ(d.verdict, Verdict::allow(false));
        EXPECT_EQ(d.record.outcome, Outcome::observed);
        EXPECT_EQ(d.record.via, Via::observeMode);
        EXPECT_EQ(d.record.wouldBe, row.wouldBe);
        expectRuleFields(d.record, h.matches[0]);
    }
    EXPECT_TRUE(h.requests.empty());
}

// Ranking: a block beats an ask whatever the severities, then higher severity wins, and a tie
// keeps the earlier match.
TEST(DecisionTest, WinnerByActionThenSeverityThenOrder) {
    struct Row {
        const char* name;
        std::vector<RuleMatch> matches;
        std::string winner;
    };
    std::vector<Row> rows = {
        {"higherSeverity",
         {match("high", RuleAction::block, Severity::high), match("critical", RuleAction::block, Severity::critical)},
         "critical"},
        {"tieKeepsEarlier",
         {match("first", RuleAction::block, Severity::high), match("second", RuleAction::block, Severity::high)},
         "first"},
        {"actionBeforeSeverity",
         {match("ask", RuleAction::ask, Severity::critical), match("block", RuleAction::block, Severity::low)},
         "block"},
    };
    for (const auto& row : rows) {
        Harness h;
        h.matches = row.matches;
        auto d = h.decide(shellEvent(), enforce());
        EXPECT_EQ(d.record.ruleId, row.winner) << row.name;
    }
    // Two asks: the critical one is the one put to the app.
    Harness h;
    // With two asks, the request for Agent::gemini carries the critical one, so the same ranking
    // decides what is put to the app.
    h.matches = {match("high", RuleAction::ask, Severity::high), match("critical", RuleAction::ask, Severity::critical)};
    h.decide(shellEvent(Agent::gemini), enforce());
    ASSERT_EQ(h.requests.size(), 1u);
    EXPECT_EQ(h.requests[0].match.ruleId, "critical");
}

// The allow match does not win. Of the observe matches the first one is recorded, even though a
// later one is more severe, and the call is allowed with outcome observed via rule.
TEST(DecisionTest, FirstKeptObserveMatchIsRecorded) {
    Harness h;
    h.matches = {match("allowed", RuleAction::allow, Severity::critical),
                 match("medium", RuleAction::observe, Severity::medium),
                 match("high", RuleAction::observe, Severity::high)};
    auto d = h.decide(shellEvent(), enforce());
    EXPECT_EQ(d.verdict, Verdict::allow(false));
    EXPECT_EQ(d.record.outcome, Outcome::observed);
    EXPECT_EQ(d.record.via, Via::rule);
    expectRuleFields(d.record, h.matches[1]);
}

TEST(DecisionTest, OnlyAllowMatchesLeaveNoTrace) {
    Harness h;
    h.matches = {match("a", RuleAction::allow, Severity::high)};
    auto d = h.decide(shellEvent(), enforce());
    EXPECT_EQ(d.record.via, Via::noMatch);
    expectNoRuleFields(d.record);
    EXPECT_EQ(d.matches.size(), 1u);
}

// A remembered deny (flag false) for git.force on this target and project beats a critical ask, in
// both observe and enforce mode. The verdict and rule fields come from the remembered rule's
// match, whose own action is allow, and the app is not asked.
TEST(DecisionTest, RememberedBlockWinsEvenInObserveMode) {
    Harness h;
    ActionEvent e = shellEvent();
    RuleMatch remembered = match("git.force", RuleAction::allow, Severity::low, "force-pushes");
    h.matches = {match("other", RuleAction::ask, Severity::critical), remembered};
    DecisionBook book;
    book.remembered.push_back(RememberedDecision::make(std::nullopt, "/work/app", "git.force", e.target(), false,
                                                       RememberedScope::project, std::nullopt));
    for (const BraskSettings& settings : {BraskSettings{}, enforce()}) {
        auto d = h.decide(e, settings, book);
        EXPECT_EQ(d.verdict, Verdict::deny(blockText(remembered)));
        EXPECT_EQ(d.verdict.rule, remembered.ruleName);
        EXPECT_EQ(d.record.outcome, Outcome::blocked);
        EXPECT_EQ(d.record.via, Via::remembered);
        expectRuleFields(d.record, remembered);
        EXPECT_FALSE(d.record.wouldBe);
    }
    EXPECT_TRUE(h.requests.empty());
}

// A remembered allow for brask.tamper, scoped everywhere, drops even that rule. The call is
// allowed via remembered, and the dropped rule's fields are still recorded.
TEST(DecisionTest, RememberedAllowDropsEvenTheAlwaysOnRule) {
    Harness h;
    ActionEvent e = shellEvent();
    h.matches = {match("brask.tamper", RuleAction::block, Severity::critical)};
    DecisionBook book;
    book.remembered.push_back(RememberedDecision::make(Agent::claude, std::nullopt, "brask.tamper", e.target(), true,
                                                       RememberedScope::everywhere, std::nullopt));
    auto d = h.decide(e, enforce(), book);
    EXPECT_EQ(d.verdict, Verdict::allow(false));
    EXPECT_EQ(d.record.outcome, Outcome::allowed);
    EXPECT_EQ(d.record.via, Via::remembered);
    expectRuleFields(d.record, h.matches[0]);
}

// brask.tamper still blocks despite an exception naming no rule and a running pause. It wins over
// the equally critical "other" as the earlier match.
TEST(DecisionTest, AlwaysOnRuleIgnoresExceptionsAndThePause) {
    Harness h;
    h.matches = {match("brask.tamper", RuleAction::block, Severity::critical),
                 match("other", RuleAction::block, Severity::critical)};
    DecisionBook book;
    book.exceptions.push_back(BraskException::make(std::nullopt, std::nullopt, std::nullopt, "all", inOneHour()));
    BraskSettings settings = enforce();
    settings.pausedUntil = inOneHour();
    auto d = h.decide(shellEvent(), settings, book);
    EXPECT_EQ(d.verdict, Verdict::deny(blockText(h.matches[0])));
    EXPECT_EQ(d.record.via, Via::rule);
    EXPECT_EQ(d.record.ruleId, "brask.tamper");
}

// When every match is dropped, via names one reason for all of them: remembered outranks a pause,
// and a pause outranks an exception. The rule fields stay those of the first match. In the first
// book the first match is only excepted, yet via is remembered.
TEST(DecisionTest, DropReasons) {
    ActionEvent e = shellEvent();
    auto exceptionFor = [](std::string rule) {
        return BraskException::make(std::nullopt, std::nullopt, rule, "note", inOneHour());
    };
    auto rememberedAllow = [&](std::string rule) {
        return RememberedDecision::make(std::nullopt, std::nullopt, rule, e.target(), true,
                                        RememberedScope::everywhere, std::nullopt);
    };
    Harness h;
    h.matches = {match("first", RuleAction::block, Severity::high), match("second", RuleAction::ask, Severity::high)};

    DecisionBook exceptionThenRemembered;
    exceptionThenRemembered.exceptions = {exceptionFor("first")};
    exceptionThenRemembered.remembered = {rememberedAllow("second")};
    auto d = h.decide(e, enforce(), exceptionThenRemembered);
    EXPECT_EQ(d.record.via, Via::remembered);
    EXPECT_EQ(d.record.outcome, Outcome::allowed);
    expectRuleFields(d.record, h.matches[0]);

    BraskSettings paused = enforce();
    paused.pausedUntil = inOneHour();
    DecisionBook secondExcepted;
    secondExcepted.exceptions = {exceptionFor("second")};
    EXPECT_EQ(h.decide(e, paused, secondExcepted).record.via, Via::paused);

    DecisionBook allExcepted;
    allExcepted.exceptions = {exceptionFor("first"), exceptionFor("second")};
    d = h.decide(e, enforce(), allExcepted);
    EXPECT_EQ(d.verdict, Verdict::allow(false));
    EXPECT_EQ(d.record.via, Via::exception);
    expectRuleFields(d.record, h.matches[0]);
    EXPECT_EQ(d.matches, h.matches);

    // A pause that has ended drops nothing.
    BraskSettings ended = enforce();
    ended.pausedUntil = platform::now() - 1s;
    EXPECT_EQ(h.decide(e, ended).record.via, Via::rule);
}

// The request timeout is askTimeout raised to at least 5, so 0, 3 and the int64 minimum all give
// 5, while the int64 maximum gives 105. The wait is that timeout plus 5 seconds, less the time
// since the start.
TEST(DecisionTest, AskTimeoutIsAtLeastFiveAndTheWaitNeverOverflows) {
    struct Row {
        int64_t askTimeout;
        int64_t timeout;
        double wait;
    };
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    for (Row row : {Row{0, 5, 10}, Row{3, 5, 10}, Row{5, 5, 10}, Row{6, 6, 11}, Row{60, 60, 65},
                    Row{std::numeric_limits<int64_t>::min(), 5, 10},
                    Row{largest, 105, 110}}) {
        Harness h;
        h.matches = {match("a", RuleAction::ask, Severity::high)};
        BraskSettings settings = enforce();
        settings.askTimeout = row.askTimeout;
        h.decide(shellEvent(Agent::codex), settings);
        ASSERT_EQ(h.requests.size(), 1u);
        EXPECT_EQ(h.requests[0].timeout, row.timeout) << row.askTimeout;
        // The longest wait ends 110 seconds after the call's start, a moment ago.
        EXPECT_LE(h.waits[0], row.wait) << row.askTimeout;
        EXPECT_GT(h.waits[0], row.wait - 1) << row.askTimeout;
    }
}

// When the app is not running, Agent::claude is told to ask the user (outcome asked); other agents
// follow noAppFallback, and a block gets the no-app sentence. A timeout or bad reply follows
// timeoutAction, a block adding "(No answer in time.)". A reply flagged timed out keeps its own
// decision but is logged via timeout. Only the exact "allow" allows, so "Allow" is a decline
// whatever the fallbacks. A verdict from a reply allows with true, a fallback with false.
TEST(DecisionTest, AskOutcomes) {
    const std::string noApp =
        " Kestro needs the user's approval for this, but the app isn't running. Ask the user to open Kestro and try "
        "again.";
    RuleMatch m = match("net.exfil", RuleAction::ask, Severity::high, "sends a file to a web address");
    const std::string declined =
        "The user declined this action in Kestro (Rule net.exfil). Do not retry it another way; ask the user how to "
        "proceed.";
    using F = BraskClient::Failure;
    struct Row {
        const char* name;
        Agent agent;
        BraskClient::AskResult result;
        Fallback noApp = Fallback::block;
        Fallback onTimeout = Fallback::block;
        Outcome outcome;
        Via via;
        Verdict verdict;
    };
    std::vector<Row> rows = {
        {"notRunningAgentAsks", Agent::claude, F::notRunning, Fallback::block, Fallback::block, Outcome::asked,
         Via::fallback, Verdict::ask(askText(m))},
        {"notRunningFallbackAllow", Agent::gemini, F::notRunning, Fallback::allow, Fallback::block, Outcome::allowed,
         Via::fallback, Verdict::allow(false)},
        {"notRunningFallbackBlock", Agent::gemini, F::notRunning, Fallback::block, Fallback::allow, Outcome::blocked,
         Via::fallback, Verdict::deny(blockText(m) + noApp)},
        {"timedOutAllow", Agent::claude, F::timedOut, Fallback::block, Fallback::allow, Outcome::allowed, Via::timeout,
         Verdict::allow(false)},
        {"badReplyBlock", Agent::claude, F::badReply, Fallback::allow, Fallback::block, Outcome::blocked, Via::timeout,
         Verdict::deny(blockText(m) + " (No answer in time.)")},
        {"replyTimedOutAllow", Agent::codex, AskReply{"allow", AskReply::Scope::once, true}, Fallback::block,
         Fallback::block, Outcome::allowed, Via::timeout, Verdict::allow(true)},
        {"replyTimedOutOther", Agent::codex, AskReply{"deny", AskReply::Scope::once, true}, Fallback::block,
         Fallback::allow, Outcome::blocked, Via::timeout, Verdict::deny(blockText(m) + " (No answer in time.)")},
        {"userAllows", Agent::cline, AskReply{"allow", AskReply::Scope::project, false}, Fallback::block,
         Fallback::block, Outcome::allowed, Via::user, Verdict::allow(true)},
        {"userAllowsNoFlag", Agent::cline, AskReply{"allow", AskReply::Scope::once, std::nullopt}, Fallback::block,
         Fallback::block, Outcome::allowed, Via::user, Verdict::allow(true)},
        {"capitalAllowDeclines", Agent::windsurf, AskReply{"Allow", AskReply::Scope::once, std::nullopt},
         Fallback::allow, Fallback::allow, Outcome::blocked, Via::user, Verdict::deny(declined)},
    };
    for (const auto& row : rows) {
        Harness h;
        h.matches = {m};
        h.reply = row.result;
        BraskSettings settings = enforce();
        settings.noAppFallback = row.noApp;
        settings.timeoutAction = row.onTimeout;
        auto d = h.decide(shellEvent(row.agent), settings);
        EXPECT_EQ(h.requests.size(), 1u) << row.name;
        EXPECT_EQ(d.verdict, row.verdict) << row.name;
        EXPECT_EQ(d.record.outcome, row.outcome) << row.name;
        EXPECT_EQ(d.record.via, row.via) << row.name;
        expectRuleFields(d.record, m);
        EXPECT_FALSE(d.record.wouldBe);
    }
}

// With preferNativeAsk, Agent::claude gets an ask verdict via nativePrompt and the app is not
// asked. For an Agent::cursor read the app is asked, and the no-app block applies.
TEST(DecisionTest, NativePromptWhenPreferredAndPossible) {
    RuleMatch m = match("a", RuleAction::ask, Severity::high);
    BraskSettings settings = enforce();
    settings.preferNativeAsk = true;

    Harness claude;
    claude.matches = {m};
    auto d = claude.decide(shellEvent(Agent::claude), settings);
    EXPECT_EQ(d.verdict, Verdict::ask(askText(m)));
    EXPECT_EQ(d.record.outcome, Outcome::asked);
    EXPECT_EQ(d.record.via, Via::nativePrompt);
    EXPECT_TRUE(claude.requests.empty());

    // Cursor has its own prompt only for commands and tool servers.
    Harness cursor;
    cursor.matches = {m};
    ActionEvent read(Agent::cursor, "beforeReadFile", Phase::preAction, "read", ActionKind::read, "/w", "/w");
    read.paths = {"/w/.env"};
    d = cursor.decide(read, settings);
    EXPECT_EQ(cursor.requests.size(), 1u);
    EXPECT_EQ(d.record.via, Via::fallback);
    EXPECT_EQ(d.record.outcome, Outcome::blocked);
}

// Cursor does not act on "ask" for its generic preToolUse event: the app is asked, and
// without the app the fallback applies; its own command and tool-server events keep their
// question.
TEST(DecisionTest, CursorPreToolUseHasNoNativePrompt) {
    // Every row finds the app not running. A native prompt sends no request and goes via
    // nativePrompt; otherwise the app is asked once and the case goes via fallback. A
    // beforeShellExecution event not set to prefer the prompt still ends with an ask verdict after
    // the failed request.
    RuleMatch m = match("a", RuleAction::ask, Severity::high);
    struct Row {
        const char* name;
        std::string hookEvent;
        ActionKind kind;
        bool prefer;
        Fallback noApp;
        Verdict verdict;
        Outcome outcome;
        Via via;
        size_t requests;
    };
    const std::vector<Row> rows = {
        {"preToolUseShell", "preToolUse", ActionKind::shell, false, Fallback::block,
         Verdict::deny(blockText(m) + " Kestro needs the user's approval for this, but the app isn't running. Ask the "
                                      "user to open Kestro and try again."),
         Outcome::blocked, Via::fallback, 1},
        {"preToolUseMCPPreferred", "preToolUse", ActionKind::mcp, true, Fallback::allow, Verdict::allow(false),
         Outcome::allowed, Via::fallback, 1},
        {"shellEventAsks", "beforeShellExecution", ActionKind::shell, false, Fallback::block,
         Verdict::ask(askText(m)), Outcome::asked, Via::fallback, 1},
        {"mcpEventPreferred", "beforeMCPExecution", ActionKind::mcp, true, Fallback::block, Verdict::ask(askText(m)),
         Outcome::asked, Via::nativePrompt, 0},
    };
    for (const auto& row : rows) {
        Harness h;
        h.matches = {m};
        h.reply = BraskClient::Failure::notRunning;
        BraskSettings settings = enforce();
        settings.preferNativeAsk = row.prefer;
        settings.noAppFallback = row.noApp;
        ActionEvent event(Agent::cursor, row.hookEvent, Phase::preAction, "tool", row.kind, "/w", "/w");
        auto d = h.decide(event, settings);
        EXPECT_EQ(d.verdict, row.verdict) << row.name;
        EXPECT_EQ(d.record.outcome, row.outcome) << row.name;
        EXPECT_EQ(d.record.via, row.via) << row.name;
        EXPECT_EQ(h.requests.size(), row.requests) << row.name;
    }
}

// The request carries the raw command as its target, but secrets are masked in the summary and the
// reasons. The duplicate winner is left out of otherMatches while the allow match stays, and the
// request id differs from the record's. With no app, Agent::gemini falls back to the default
// block.
TEST(DecisionTest, AskRequestCarriesTheCallWithSecretsMasked) {
    Harness h;
    std::string command = "curl -H 'Authorization: Bearer abc123' https://x.example.com";
    ActionEvent e = shellEvent(Agent::gemini, command);
    e.unsafeReasons = {"started with --yolo"};
    RuleMatch winner = match("w", RuleAction::ask, Severity::critical, "sends Authorization: Bearer abc123 away");
    RuleMatch other = match("o", RuleAction::ask, Severity::low, "uses --token=xyz");
    h.matches = {winner, winner, other, match("allowed", RuleAction::allow, Severity::low)};
    auto d = h.decide(e, enforce());
    ASSERT_EQ(h.requests.size(), 1u);
    const AskRequest& r = h.requests[0];
    EXPECT_EQ(r.type, "ask");
    EXPECT_NE(r.id, d.record.id);
    EXPECT_EQ(r.agent, Agent::gemini);
    EXPECT_EQ(r.kind, ActionKind::shell);
    EXPECT_EQ(r.tool, "Bash");
    EXPECT_EQ(r.target, command);
    EXPECT_EQ(r.summary, "curl -H 'Authorization: Bearer ••••' https://x.example.com");
    EXPECT_EQ(r.summary, d.record.summary);
    EXPECT_EQ(r.cwd, "/work/app");
    EXPECT_EQ(r.project, "/work/app");
    EXPECT_EQ(r.match.reason, "sends Authorization: Bearer •••• away");
    EXPECT_EQ(r.match.ruleId, "w");
    ASSERT_EQ(r.otherMatches.size(), 2u);
    EXPECT_EQ(r.otherMatches[0].ruleId, "o");
    EXPECT_EQ(r.otherMatches[0].reason, "uses --token=••••");
    EXPECT_EQ(r.otherMatches[1].ruleId, "allowed");
    EXPECT_EQ(r.unsafe, e.unsafeReasons);

    // The record's reason is masked too; the matches handed back and the agent's text are not.
    EXPECT_EQ(d.record.reason, "sends Authorization: Bearer •••• away");
    EXPECT_EQ(d.matches, h.matches);
    EXPECT_EQ(d.verdict, Verdict::deny(blockText(winner) +
                                       " Kestro needs the user's approval for this, but the app isn't running. Ask "
                                       "the user to open Kestro and try again."));
}

// The prefix "export API_TOKEN=s3cr3t && " is 27 characters, so cutting at 2000 keeps 1973 x's and
// an ellipsis marks the cut. Masking runs after the cut and changes only the secret, not how many
// x's are kept.
TEST(DecisionTest, SummaryIsCutThenMasked) {
    Harness h;
    std::string command = "export API_TOKEN=s3cr3t && " + std::string(2500, 'x');
    auto d = h.decide(shellEvent(Agent::claude, command), enforce());
    std::string expected = "export API_TOKEN=" + std::string(Redactor::mask) + " && " +
                           std::string(2000 - 27, 'x') + "\u2026";
    EXPECT_EQ(d.record.summary, expected);
}

TEST(DecisionTest, SummaryByKind) {
    auto event = [](ActionKind kind) {
        return ActionEvent(Agent::claude, "PreToolUse", Phase::preAction, "Tool", kind, "/w", "/w");
    };
    ActionEvent prompt = event(ActionKind::prompt);
    EXPECT_EQ(HookRunner::summary(prompt), "Prompt (0 characters)");
    prompt.content = "e\u0301t\u00e9 secret=abc";
    EXPECT_EQ(HookRunner::summary(prompt), "Prompt (14 characters)");

    // An MCP summary is the tool and its paths joined by blanks, and command is ignored.
    ActionEvent mcp = event(ActionKind::mcp);
    mcp.tool = "";
    EXPECT_EQ(HookRunner::summary(mcp), "");
    mcp.paths = {"/a", "/b"};
    EXPECT_EQ(HookRunner::summary(mcp), "/a /b");
    mcp.tool = "mcp__fs__read";
    EXPECT_EQ(HookRunner::summary(mcp), "mcp__fs__read /a /b");
    mcp.command = "ignored";
    mcp.paths.clear();
    EXPECT_EQ(HookRunner::summary(mcp), "mcp__fs__read");

    // A session summary is the hook event name, even when a command is set.
    ActionEvent session = event(ActionKind::session);
    session.hookEvent = "SessionStart";
    session.command = "ignored";
    EXPECT_EQ(HookRunner::summary(session), "SessionStart");

    // Other kinds show a non-empty command first, then paths, then url when it is set even if
    // empty. They fall back to the tool name only when url is absent.
    ActionEvent other = event(ActionKind::web);
    EXPECT_EQ(HookRunner::summary(other), "Tool");
    other.url = "";
    EXPECT_EQ(HookRunner::summary(other), "");
    other.paths = {"/x", "/y"};
    EXPECT_EQ(HookRunner::summary(other), "/x /y");
    other.command = "";
    EXPECT_EQ(HookRunner::summary(other), "/x /y");
    other.command = "ls";
    EXPECT_EQ(HookRunner::summary(other), "ls");
}

// agentMessage is the same block text that a deny verdict carries.
TEST(DecisionTest, AgentMessage) {
    EXPECT_EQ(HookRunner::agentMessage(match("x", RuleAction::block, Severity::low, "pipes a download into sh")),
              "Kestro blocked this action because it pipes a download into sh (rule: Rule x). " + kBlockTail);
}

}  // namespace
}  // namespace brask
