#include "hook/HookRunner.h"

#include <algorithm>
#include <optional>

#include "hook/ProcessInspector.h"
#include "log/EventLog.h"
#include "model/BraskSettings.h"
#include "model/DecisionBook.h"
#include "model/JSONParser.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "rules/RuleEngine.h"

namespace brask::HookRunner {
namespace {

constexpr int kAncestorDepth = 5;

// The answer to a message that is not a JSON object: the agent's plain allow, no record.
Result plainAllow(Agent agent) {
    ActionEvent event(agent, "unknown", Phase::other, "", ActionKind::other, "", "");
    return Result{Adapters::render(Verdict::allow(), event), std::nullopt, {}};
}

bool launchMatters(Phase phase) {
    return phase == Phase::preAction || phase == Phase::permissionRequest || phase == Phase::session;
}

void addAncestorReasons(ActionEvent& event) {
    auto& reasons = event.unsafeReasons;
    auto found = ProcessInspector::ancestorUnsafeReasons(kAncestorDepth);
    reasons.insert(reasons.end(), found.begin(), found.end());
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
}

// The answer to a call whose handling stopped part-way, which only memory exhaustion can
// make happen: refused, as one too large to check is when no one can be asked, rather than
// let through unjudged. Only a call the decision never judges, or one made in observe mode,
// gets the allow it would have had anyway.
Result stoppedPartWay(Agent agent, const std::optional<ActionEvent>& event,
                      const std::optional<BraskSettings>& settings) {
    if (!event) return Result{blockUnread(agent), std::nullopt, {}};
    try {
        if (!judgesPhase(event->phase) || (settings && settings->mode == ProtectionMode::observe))
            return plainAllow(agent);
        auto matches = RuleEngine::oversize(RuleEngine::stoppedCheckDetail, settings.value_or(BraskSettings{}));
        if (!matches.empty()) {
            const Verdict verdict = Verdict::deny(agentMessage(matches.front()), matches.front().ruleName);
            return Result{Adapters::render(verdict, *event), std::nullopt, {}};
        }
    } catch (...) {
    }
    return Result{blockUnread(agent), std::nullopt, {}};
}

}  // namespace

HookOutput blockUnread(Agent agent) noexcept {
    try {
        // What a message names none of: the agent's usual call, one before a tool runs.
        const ActionEvent event = Adapters::parse(agent, json::object(), {});
        auto matches = RuleEngine::oversize(RuleEngine::stoppedCheckDetail, BraskSettings{});
        if (!matches.empty())
            return Adapters::render(Verdict::deny(agentMessage(matches.front()), matches.front().ruleName), event);
    } catch (...) {
    }
    // Every agent that reads the exit code takes this one as a block.
    return HookOutput{"", "", 2};
}

Result run(Agent agent, std::string_view input, const Adapters::Environment& env, Options options) {
    // Outside the attempt, for the answer when it stops part-way.
    std::optional<ActionEvent> parsedEvent;
    std::optional<BraskSettings> loadedSettings;
    try {
        Date started = platform::now();
        // What nests deeper than the reader goes is kept as text rather than refusing the
        // message: the rest is judged as usual, and the call cannot pass as fully checked.
        size_t deepValues = 0;
        auto message = JSONFile::decodeForeign(input, &deepValues);
        if (!message) return plainAllow(agent);
        JSONParser::Released released(*message);
        if (!message->is_object()) return plainAllow(agent);
        ActionEvent& event = parsedEvent.emplace(Adapters::parse(agent, *message, env));
        if (deepValues > 0) event.tooDeep = true;
        // The event holds what it needs; a huge message should not stay in memory twice.
        JSONParser::release(*message);
        event.inputBytes = static_cast<int64_t>(input.size());
        if (options.scanAncestors && launchMatters(event.phase)) addAncestorReasons(event);

        const BraskSettings& settings = loadedSettings.emplace(BraskSettings::load());
        std::optional<DecisionBook> book;
        auto readBook = [&book]() -> const DecisionBook& {
            if (!book) book = DecisionBook::load();
            return *book;
        };
        Services services = liveServices();
        if (!options.askApp) services.ask = nullptr;
        if (options.ownProcess) services.sinceHookStart = platform::secondsSinceStart;
        Decision decision = decideReadingBook(event, settings, readBook, started, services);
        if (options.writeLog) EventLog::append(decision.record);
        HookOutput output = Adapters::render(decision.verdict, event);
        return Result{std::move(output), std::move(decision.record), std::move(decision.matches)};
    } catch (...) {
        return stoppedPartWay(agent, parsedEvent, loadedSettings);
    }
}

}  // namespace brask::HookRunner
