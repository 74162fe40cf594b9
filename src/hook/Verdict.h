#pragma once
// The agent-neutral outcome of one hook call.

#include <string>
#include <utility>

namespace brask {

struct Verdict {
    enum class Case { allow, deny, ask };

    Case kind = Case::allow;
    // allow only: true when the user allowed the action through the app's question.
    bool isExplicit = false;
    // deny and ask only: the message addressed to the agent.
    std::string message;
    // deny only: the name of the rule that blocked, for an answer that must never go out
    // without a reason. Not part of the outcome itself.
    std::string rule;

    static Verdict allow(bool isExplicit = false) { return Verdict{Case::allow, isExplicit, {}, {}}; }
    static Verdict deny(std::string message, std::string rule = {}) {
        return Verdict{Case::deny, false, std::move(message), std::move(rule)};
    }
    static Verdict ask(std::string message) { return Verdict{Case::ask, false, std::move(message), {}}; }

    // Same case with equal payloads; fields that a case does not carry, and the rule's
    // name, are not compared.
    bool operator==(const Verdict& other) const {
        if (kind != other.kind) return false;
        if (kind == Case::allow) return isExplicit == other.isExplicit;
        return message == other.message;
    }
};

}  // namespace brask
