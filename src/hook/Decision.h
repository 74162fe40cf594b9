#pragma once
// The decision of one hook call: the rule matches, the user's standing answers, the pause
// and observe mode turned into one verdict and one record, and every text the agent reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hook/Verdict.h"
#include "ipc/BraskClient.h"
#include "model/ActionEvent.h"
#include "model/BraskSettings.h"
#include "model/DecisionBook.h"
#include "model/EventRecord.h"
#include "model/RuleMatch.h"

namespace brask::HookRunner {

struct Decision {
    Verdict verdict;
    EventRecord record;
    // Every match of the call as the rule engine returned it, dropped ones included.
    std::vector<RuleMatch> matches;
};

// What the decision reaches outside itself for. Tests put their own in.
struct Services {
    std::function<std::vector<RuleMatch>(const ActionEvent&, const BraskSettings&)> evaluate;
    // Empty for a dry run: a question for the app is then shown (outcome asked, via rule,
    // the ask text) and never sent.
    std::function<BraskClient::AskResult(const AskRequest&, const std::string& socketPath, double wait)> ask;
    // Seconds since the hook process started, where the decision runs in one: the longest
    // wait for the app counts from there, not only from the call's start. Empty elsewhere.
    std::function<std::optional<double>()> sinceHookStart = {};
};

// The rule engine and the app's socket.
Services liveServices();

// Never throws. Blocks while the app is asked: the whole exchange is bounded by the
// effective ask timeout plus 5 seconds, and ends 10 seconds before the agents' hook
// time-out, counted from `started`.
Decision decide(const ActionEvent& event, const BraskSettings& settings, const DecisionBook& book, Date started);
Decision decide(const ActionEvent& event, const BraskSettings& settings, const DecisionBook& book, Date started,
                const Services& services);
// The same, with the user's standing answers read only when a rule has matched: most calls
// match nothing, and for them reading the book would be all cost.
using BookSource = std::function<const DecisionBook&()>;
Decision decideReadingBook(const ActionEvent& event, const BraskSettings& settings, const BookSource& book,
                           Date started, const Services& services);

// Whether the decision judges calls of this phase: those before an action and permission
// requests; any other call is allowed as it comes.
bool judgesPhase(Phase phase);

// The call's one-line description, before cutting and masking.
std::string summary(const ActionEvent& event);
// The block text for the agent.
std::string agentMessage(const RuleMatch& match);

}  // namespace brask::HookRunner
