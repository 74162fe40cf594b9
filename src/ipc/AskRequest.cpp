#include "ipc/AskRequest.h"

#include <utility>

#include "platform/Platform.h"

namespace brask {

AskRequest AskRequest::make(Agent agent, ActionKind kind, std::string tool, std::string target, std::string summary,
                            std::string cwd, std::string project, RuleMatch match,
                            std::vector<RuleMatch> otherMatches, int64_t timeout, std::vector<std::string> unsafe) {
    AskRequest request;
    request.id = platform::randomUUID();
    request.agent = agent;
    request.kind = kind;
    request.tool = std::move(tool);
    request.target = std::move(target);
    request.summary = std::move(summary);
    request.cwd = std::move(cwd);
    request.project = std::move(project);
    request.match = std::move(match);
    request.otherMatches = std::move(otherMatches);
    request.timeout = timeout;
    request.unsafe = std::move(unsafe);
    request.createdAt = platform::now();
    return request;
}

json AskRequest::toJSON() const {
    json others = json::array();
    for (const auto& other : otherMatches) others.push_back(other.toJSON());
    json unsafeList = json::array();
    for (const auto& reason : unsafe) unsafeList.push_back(reason);
    return json{{"type", type},
                {"id", id},
                {"agent", enumToJSON(agent)},
                {"kind", enumToJSON(kind)},
                {"tool", tool},
                {"target", target},
                {"summary", summary},
                {"cwd", cwd},
                {"project", project},
                {"match", match.toJSON()},
                {"otherMatches", std::move(others)},
                {"timeout", timeout},
                {"unsafe", std::move(unsafeList)},
                {"createdAt", JSONFile::formatDate(createdAt)}};
}

std::optional<AskRequest> AskRequest::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    AskRequest request;
    request.type = f.string("type");
    request.id = f.string("id");
    request.agent = f.enumeration<Agent>("agent");
    request.kind = f.enumeration<ActionKind>("kind");
    request.tool = f.string("tool");
    request.target = f.string("target");
    request.summary = f.string("summary");
    request.cwd = f.string("cwd");
    request.project = f.string("project");
    request.timeout = f.int64("timeout");
    request.unsafe = f.stringList("unsafe");
    request.createdAt = f.date("createdAt");

    auto match = RuleMatch::fromJSON(f.raw("match", true));
    if (!match) return std::nullopt;
    request.match = *match;

    const json& others = f.raw("otherMatches", true);
    if (!others.is_array()) return std::nullopt;
    for (const auto& element : others) {
        auto other = RuleMatch::fromJSON(element);
        if (!other) return std::nullopt;
        request.otherMatches.push_back(*other);
    }
    if (!f.ok()) return std::nullopt;
    return request;
}

}  // namespace brask
