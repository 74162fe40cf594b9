#pragma once
// One hook call from the raw bytes of the agent's message to the agent's answer.

#include <optional>
#include <string_view>
#include <vector>

#include "hook/Adapters.h"
#include "hook/Decision.h"
#include "hook/HookOutput.h"
#include "model/Enums.h"
#include "model/EventRecord.h"
#include "model/RuleMatch.h"

namespace brask::HookRunner {

struct Options {
    // Add the unsafe-launch reasons found among the hook's ancestor processes.
    bool scanAncestors = true;
    // Append the call's record to the event log.
    bool writeLog = true;
    // Put a question to the app; off, the question is only shown (the explain mode).
    bool askApp = true;
    // The process is the hook itself: the longest wait for the app counts from its start.
    bool ownProcess = false;
};

struct Result {
    HookOutput output;
    // Absent only when the input was not a JSON object.
    std::optional<EventRecord> record;
    // Every rule match of the call as the rule engine returned it.
    std::vector<RuleMatch> matches;
};

// The answer to a call whose message could not be read or decoded for want of memory: the
// agent's block, in the form of its usual call before a tool runs, since what the call
// was is unknown. Needs no event and little memory; with none at all, exit code 2.
HookOutput blockUnread(Agent agent) noexcept;

// Never fails and never throws: anything that goes wrong ends in an answer for the agent.
Result run(Agent agent, std::string_view input, const Adapters::Environment& env, Options options = {});

}  // namespace brask::HookRunner
