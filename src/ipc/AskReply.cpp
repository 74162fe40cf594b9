/*
 * Converts an ask reply to and from its JSON object; toJSON always writes decision and scope.
 */
#include "ipc/AskReply.h"

namespace brask {

json AskReply::toJSON() const {
    json object{{"decision", decision}, {"scope", enumToJSON(scope)}};
    // Left out when unset, so reading the object back keeps timedOut absent.
    if (timedOut) object["timedOut"] = *timedOut;
    return object;
}

std::optional<AskReply> AskReply::fromJSON(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto decision = value.find("decision");
    if (decision == value.end() || !decision->is_string()) return std::nullopt;
    AskReply reply;
    reply.decision = decision->get<std::string>();
    if (auto scope = value.find("scope"); scope != value.end())
        reply.scope = enumFromJSON<Scope>(*scope).value_or(Scope::once);
    if (auto flag = value.find("timedOut"); flag != value.end() && flag->is_boolean())
        reply.timedOut = flag->get<bool>();
    return reply;
}

}  // namespace brask
