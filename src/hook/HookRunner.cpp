#include "hook/HookRunner.h"

namespace brask::HookRunner {
namespace {

// The answer to a message that is not a JSON object: the agent's plain allow, no record.
Result plainAllow(Agent agent) {
    ActionEvent event(agent, "unknown", Phase::other, "", ActionKind::other, "", "");
    return Result{Adapters::render(Verdict::allow(), event), std::nullopt, {}};
}

}  // namespace

Result run(Agent agent, std::string_view input, const Adapters::Environment& env, Options options) {
    (void)options;
    try {
        // A message nested deeper than the reader's limit is refused like malformed JSON, so
        // it is answered with the plain allow rather than risking the stack.
        auto message = JSONFile::decodeForeign(input);
        if (!message || !message->is_object()) return plainAllow(agent);
        ActionEvent event = Adapters::parse(agent, *message, env);
        event.inputBytes = static_cast<int64_t>(input.size());
        return Result{Adapters::render(Verdict::allow(), event), std::nullopt, {}};
    } catch (...) {
        return plainAllow(agent);
    }
}

}  // namespace brask::HookRunner
