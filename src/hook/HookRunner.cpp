#include "hook/HookRunner.h"

#include <algorithm>

#include "hook/ProcessInspector.h"
#include "log/EventLog.h"
#include "model/BraskSettings.h"
#include "model/DecisionBook.h"
#include "model/Paths.h"
#include "platform/Platform.h"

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

DecisionBook loadBook() {
    return JSONFile::read<DecisionBook>(Paths::join(Paths::support(), "decisions.json")).value_or(DecisionBook{});
}

}  // namespace

Result run(Agent agent, std::string_view input, const Adapters::Environment& env, Options options) {
    try {
        Date started = platform::now();
        // A message nested deeper than the reader's limit is refused like malformed JSON, so
        // it is answered with the plain allow rather than risking the stack.
        auto message = JSONFile::decodeForeign(input);
        if (!message || !message->is_object()) return plainAllow(agent);
        ActionEvent event = Adapters::parse(agent, *message, env);
        // The event holds what it needs; a huge message should not stay in memory twice.
        message.reset();
        event.inputBytes = static_cast<int64_t>(input.size());
        if (options.scanAncestors && launchMatters(event.phase)) addAncestorReasons(event);

        BraskSettings settings = BraskSettings::load();
        DecisionBook book = loadBook();
        Services services = liveServices();
        if (!options.askApp) services.ask = nullptr;
        Decision decision = decide(event, settings, book, started, services);
        if (options.writeLog) EventLog::append(decision.record);
        HookOutput output = Adapters::render(decision.verdict, event);
        return Result{std::move(output), std::move(decision.record), std::move(decision.matches)};
    } catch (...) {
        return plainAllow(agent);
    }
}

}  // namespace brask::HookRunner
