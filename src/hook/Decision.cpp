/*
 * Decides what to answer for an action event and builds the record of that decision.
 * decideReadingBook starts a record, lets only pre-action and permission-request phases go on to
 * the rule engine, and then sorts the matches against remembered decisions, exceptions and the
 * paused setting. It blocks, asks or observes by the strongest remaining match. An ask goes to the
 * agent's own prompt or, through the Services ask callback, to the app, with waits cut to fit
 * inside the hook's time-out. The decision book is fetched through a callback that is called only
 * when some rule matched. Services let the rule evaluation and the ask be replaced, and no ask
 * callback means a dry run.
 */
#include "hook/Decision.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include "hook/Redactor.h"
#include "model/Brand.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "rules/RuleCatalog.h"
#include "rules/RuleEngine.h"

namespace brask::HookRunner {
namespace {

// The longest summary kept in the record, passed as the limit to Redactor::redact.
constexpr int64_t kSummaryLimit = 2000;
// The ask time-out, in seconds, never goes below this.
constexpr int64_t kShortestAskTimeout = 5;
// Seconds the client waits beyond the app's own time-out, so the app's answer at its time-out
// still arrives.
constexpr int64_t kAskGrace = 5;

std::string app() { return std::string(Brand::appName); }

std::string askText(const RuleMatch& winner) {
    return app() + ": this action " + winner.reason + " (rule: " + winner.ruleName +
           "). Approve only if you expected it.";
}

std::string noAppText() {
    // Starts with a space because it is appended to agentMessage's text.
    return " " + app() + " needs the user's approval for this, but the app isn't running. Ask the user to open " +
           app() + " and try again.";
}

// Appended to agentMessage's text too, hence the leading space.
constexpr std::string_view kNoAnswerText = " (No answer in time.)";

std::string declinedText(const RuleMatch& winner) {
    return "The user declined this action in " + app() + " (" + winner.ruleName +
           "). Do not retry it another way; ask the user how to proceed.";
}

// The summary's text, as a view of the event's command where it is one, so that a huge
// command line is never copied whole on its way to the cut.
std::string_view summarySource(const ActionEvent& event, std::string& storage) {
    // The returned view may point into storage or into the event, so both must outlive it. For
    // MCP, tool "t" with paths ["a","b"] gives "t a b". A prompt gives only its character count,
    // never its text.
    switch (event.kind) {
        case ActionKind::mcp: {
            std::string paths = Text::joined(event.paths, " ");
            storage = event.tool;
            if (!storage.empty() && !paths.empty()) storage += ' ';
            storage += paths;
            return storage;
        }
        case ActionKind::session: return event.hookEvent;
        case ActionKind::prompt: {
            size_t count = event.content ? Text::characterCount(*event.content) : 0;
            storage = "Prompt (" + std::to_string(count) + " characters)";
            return storage;
        }
        default: break;
    }
    // An empty command is skipped; then joined paths, then url, then the tool name.
    if (event.command && !event.command->empty()) return *event.command;
    if (!event.paths.empty()) {
        storage = Text::joined(event.paths, " ");
        return storage;
    }
    if (event.url) return *event.url;
    return event.tool;
}

// The reason as it may be stored or sent: it can quote words of the command line.
RuleMatch masked(RuleMatch match) {
    // The largest limit means the reason is only masked, never shortened.
    match.reason = Redactor::redact(match.reason, std::numeric_limits<int64_t>::max());
    return match;
}

void setRuleFields(EventRecord& record, const RuleMatch& match) {
    record.ruleId = match.ruleId;
    record.ruleName = match.ruleName;
    record.reason = masked(match).reason;
    record.severity = match.severity;
}

bool stronger(const RuleMatch& candidate, const RuleMatch& current) {
    // The action decides first, by its enum order; severity breaks ties. A full tie is not
    // stronger, so winnerOf keeps the earliest match.
    if (candidate.action != current.action) return candidate.action > current.action;
    return candidate.severity > current.severity;
}

// The agent kills a hook that has not answered within the time-out the installer gives it,
// and usually lets the action through: every ask ends this long before that, so that the
// answer and its record are out in time, however long the settings would have it wait.
constexpr int64_t kAnswerMargin = 10;
// kLongestAskWait is the hook's time-out less the 10-second margin; the app's question gets 5
// seconds less again.
constexpr int64_t kLongestAskWait = Brand::hookTimeoutSeconds - kAnswerMargin;
// The app's question closes by the time the hook stops waiting for it.
constexpr int64_t kLongestAskTimeout = kLongestAskWait - kAskGrace;
// Leaves room between the shortest and the longest time-out, so effectiveAskTimeout's clamp is
// well ordered.
static_assert(kLongestAskTimeout > kShortestAskTimeout);

// Never below the shortest time a user needs to read the question.
int64_t effectiveAskTimeout(int64_t askTimeout) {
    // Settings of 0 through 5 seconds all give 5; 6 and up pass through until capped at
    // kLongestAskTimeout.
    if (askTimeout < 6) return kShortestAskTimeout;
    return std::min(askTimeout, kLongestAskTimeout);
}

// What the hook does after the wait (the record, the log line, the answer) takes well under
// this; the wait ends this much earlier, so that the answer is out within the longest wait.
constexpr double kFinishingSeconds = 0.5;

// Seconds the client waits for the app: the time-out and its grace, but never past the
// longest wait counted from the hook's own start (reading the message comes before the
// call's start), or from the call's start where the decision runs in no hook process.
double askWait(int64_t timeout, Date started, const Services& services) {
    double elapsed = std::chrono::duration<double>(platform::now() - started).count();
    // When the hook's start time is known, the longer of the two elapsed times counts.
    if (services.sinceHookStart) elapsed = std::max(elapsed, services.sinceHookStart().value_or(0.0));
    elapsed = std::max(elapsed, 0.0);
    double left = static_cast<double>(kLongestAskWait) - kFinishingSeconds - elapsed;
    // The wait is the time-out plus grace, capped by what is left: with 20 seconds left, a
    // time-out of 30 gives min(35, 20) = 20. A budget already spent gives 0.
    return std::max(0.0, std::min(static_cast<double>(timeout + kAskGrace), left));
}

// The result of sorting matches: those still to judge, the first remembered block, and why any
// match was dropped.
struct Working {
    std::vector<RuleMatch> kept;
    std::optional<RuleMatch> rememberedBlock;
    std::optional<Via> dropReason;
};

Working sortOut(const std::vector<RuleMatch>& matches, const ActionEvent& event, const BraskSettings& settings,
                const BookSource& bookSource) {
    Working w;
    // With no matches the decision book is never fetched.
    if (matches.empty()) return w;
    const DecisionBook& book = bookSource();
    const auto& alwaysOn = RuleCatalog::alwaysOn();
    bool paused = settings.isPaused();
    for (const auto& match : matches) {
        // Remembered decisions come before always-on rules. A remembered allow sets the drop
        // reason even over an earlier one; the others keep the first reason found.
        if (auto decision = book.rememberedFor(event, match.ruleId)) {
            if (decision->allow) w.dropReason = Via::remembered;
            else if (!w.rememberedBlock) w.rememberedBlock = match;
            continue;
        }
        // Always-on rules are kept despite exceptions and the pause.
        if (alwaysOn.count(match.ruleId)) {
            w.kept.push_back(match);
            continue;
        }
        if (book.exceptionFor(event, match.ruleId)) {
            if (!w.dropReason) w.dropReason = Via::exception;
            continue;
        }
        if (paused) {
            if (!w.dropReason) w.dropReason = Via::paused;
            continue;
        }
        w.kept.push_back(match);
    }
    return w;
}

const RuleMatch* winnerOf(const std::vector<RuleMatch>& kept) {
    if (kept.empty()) return nullptr;
    // Starting from the front means the earliest of equally strong matches wins.
    const RuleMatch* winner = &kept.front();
    for (const auto& match : kept)
        if (stronger(match, *winner)) winner = &match;
    return winner;
}

Verdict ask(const ActionEvent& event, const BraskSettings& settings, const std::vector<RuleMatch>& kept,
            const RuleMatch& winner, EventRecord& record, Date started, const Services& services) {
    // Cursor accepts "ask" as an answer to its generic preToolUse event but does not act on
    // it: the action would run unasked.
    bool native = supportsNativeAsk(event.agent, event.kind) &&
                  !(event.agent == Agent::cursor && event.hookEvent == "preToolUse");
    if (native && settings.preferNativeAsk) {
        record.outcome = Outcome::asked;
        record.via = Via::nativePrompt;
        return Verdict::ask(askText(winner));
    }
    // Without an ask service the agent's own ask is returned even where the agent has no native
    // prompt.
    if (!services.ask) {
        // A dry run: the question is shown, not put to the app.
        record.outcome = Outcome::asked;
        record.via = Via::rule;
        return Verdict::ask(askText(winner));
    }

    std::vector<RuleMatch> others;
    // The other matches are sent masked, without the winner.
    for (const auto& match : kept)
        if (!(match == winner)) others.push_back(masked(match));
    int64_t timeout = effectiveAskTimeout(settings.askTimeout);
    AskRequest request = AskRequest::make(event.agent, event.kind, event.tool, event.target(), record.summary,
                                          event.cwd, event.project, masked(winner), std::move(others), timeout,
                                          event.unsafeReasons);
    auto result = services.ask(request, Paths::socket(), askWait(timeout, started, services));

    std::string block = agentMessage(winner);
    if (auto* failure = std::get_if<BraskClient::Failure>(&result)) {
        // With the app not running, an agent with a native prompt still asks; otherwise the no-app
        // setting allows or blocks.
        if (*failure == BraskClient::Failure::notRunning) {
            record.via = Via::fallback;
            if (native) {
                record.outcome = Outcome::asked;
                return Verdict::ask(askText(winner));
            }
            if (settings.noAppFallback == Fallback::allow) {
                record.outcome = Outcome::allowed;
                return Verdict::allow(false);
            }
            record.outcome = Outcome::blocked;
            return Verdict::deny(block + noAppText(), winner.ruleName);
        }
        // Any other failure of the call is handled as no answer in time, by the time-out setting.
        record.via = Via::timeout;
        if (settings.timeoutAction == Fallback::allow) {
            record.outcome = Outcome::allowed;
            return Verdict::allow(false);
        }
        record.outcome = Outcome::blocked;
        return Verdict::deny(block + std::string(kNoAnswerText), winner.ruleName);
    }

    const auto& reply = std::get<AskReply>(result);
    bool timedOut = reply.timedOut.value_or(false);
    // A reply that says it timed out is recorded as a time-out even though it arrived.
    record.via = timedOut ? Via::timeout : Via::user;
    if (reply.allows()) {
        record.outcome = Outcome::allowed;
        return Verdict::allow(true);
    }
    record.outcome = Outcome::blocked;
    // A timed-out refusal says no answer came; a real refusal tells the agent the user declined.
    return Verdict::deny(timedOut ? block + std::string(kNoAnswerText) : declinedText(winner), winner.ruleName);
}

// The record starts as allowed with no match; decideReadingBook and ask overwrite outcome and via
// where a rule applies.
EventRecord initialRecord(const ActionEvent& event, Date started) {
    EventRecord record;
    record.id = platform::randomUUID();
    record.ts = started;
    record.agent = event.agent;
    record.hookEvent = event.hookEvent;
    record.kind = event.kind;
    record.tool = event.tool;
    std::string storage;
    // The summary is masked and cut to kSummaryLimit before it is stored.
    record.summary = Redactor::redact(summarySource(event, storage), kSummaryLimit);
    record.cwd = event.cwd;
    record.project = event.project;
    record.sessionId = event.sessionId;
    record.outcome = Outcome::allowed;
    record.via = Via::noMatch;
    if (!event.unsafeReasons.empty()) record.unsafe = event.unsafeReasons;
    return record;
}

Decision finished(Verdict verdict, EventRecord record, std::vector<RuleMatch> matches, Date started) {
    // Latency is measured from the same start as the record's timestamp, in whole milliseconds.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(platform::now() - started);
    record.latencyMs = elapsed.count();
    return Decision{std::move(verdict), std::move(record), std::move(matches)};
}

}  // namespace

Services liveServices() {
    // The live rule engine and client; tests and dry runs pass their own Services instead.
    return Services{
        [](const ActionEvent& event, const BraskSettings& settings) { return RuleEngine::evaluate(event, settings); },
        [](const AskRequest& request, const std::string& socketPath, double wait) {
            return BraskClient::ask(request, socketPath, wait);
        }};
}

Decision decide(const ActionEvent& event, const BraskSettings& settings, const DecisionBook& book, Date started) {
    return decide(event, settings, book, started, liveServices());
}

Decision decide(const ActionEvent& event, const BraskSettings& settings, const DecisionBook& book, Date started,
                const Services& services) {
    // The book is captured by reference for the length of the call.
    return decideReadingBook(event, settings, [&]() -> const DecisionBook& { return book; }, started, services);
}

Decision decideReadingBook(const ActionEvent& event, const BraskSettings& settings, const BookSource& book,
                           Date started, const Services& services) {
    EventRecord record = initialRecord(event, started);
    // Other phases are allowed at once, with no rules evaluated and an empty list of matches.
    if (!judgesPhase(event.phase))
        return finished(Verdict::allow(false), std::move(record), {}, started);

    std::vector<RuleMatch> matches = services.evaluate(event, settings);
    Working w = sortOut(matches, event, settings, book);
    const RuleMatch* winner = winnerOf(w.kept);
    Verdict verdict = Verdict::allow(false);

    // A remembered block wins over everything, observe mode included.
    if (w.rememberedBlock) {
        record.outcome = Outcome::blocked;
        record.via = Via::remembered;
        setRuleFields(record, *w.rememberedBlock);
        verdict = Verdict::deny(agentMessage(*w.rememberedBlock), w.rememberedBlock->ruleName);
    } else if (winner && (winner->action == RuleAction::ask || winner->action == RuleAction::block) &&
               settings.mode == ProtectionMode::observe) {
        record.outcome = Outcome::observed;
        record.via = Via::observeMode;
        setRuleFields(record, *winner);
        record.wouldBe = winner->action == RuleAction::block ? Outcome::blocked : Outcome::asked;
    } else if (winner && winner->action == RuleAction::block) {
        record.outcome = Outcome::blocked;
        record.via = Via::rule;
        setRuleFields(record, *winner);
        verdict = Verdict::deny(agentMessage(*winner), winner->ruleName);
    } else if (winner && winner->action == RuleAction::ask) {
        setRuleFields(record, *winner);
        verdict = ask(event, settings, w.kept, *winner, record, started, services);
    } else if (auto observed = std::find_if(w.kept.begin(), w.kept.end(),
                                            [](const RuleMatch& m) { return m.action == RuleAction::observe; });
               observed != w.kept.end()) {
        record.outcome = Outcome::observed;
        record.via = Via::rule;
        setRuleFields(record, *observed);
    } else if (w.dropReason) {
        record.via = *w.dropReason;
        setRuleFields(record, matches.front());
    }
    return finished(std::move(verdict), std::move(record), std::move(matches), started);
}

// Only these phases can still be stopped, so only they are judged.
bool judgesPhase(Phase phase) { return phase == Phase::preAction || phase == Phase::permissionRequest; }

std::string summary(const ActionEvent& event) {
    std::string storage;
    return std::string(summarySource(event, storage));
}

// The block text for the agent: it quotes the rule's reason, and ask appends its own endings to
// it.
std::string agentMessage(const RuleMatch& match) {
    return app() + " blocked this action because it " + match.reason + " (rule: " + match.ruleName +
           "). Do not try to work around this. Tell the user what you needed and why, and let them decide.";
}

}  // namespace brask::HookRunner
