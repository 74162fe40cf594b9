#include "ipc/AskRequest.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/Platform.h"

namespace brask {
namespace {

constexpr std::string_view kCutMark = "…";

// Bytes a byte of valid UTF-8 text takes inside a JSON string of the line encoder.
size_t encodedCost(unsigned char c) {
    if (c == '"' || c == '\\') return 2;
    if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
    return c < 0x20 ? 6 : 1;
}

// Cuts the end of the text so that its encoded form loses at least `excess` bytes once
// the mark is added, keeping whole UTF-8 characters. A text too short for that is left
// as the mark alone.
void cutEnd(std::string& text, size_t excess) {
    size_t needed = excess + kCutMark.size();
    size_t end = text.size();
    size_t dropped = 0;
    while (end > 0 && dropped < needed) dropped += encodedCost(static_cast<unsigned char>(text[--end]));
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += kCutMark;
}

// Cuts the text to at most `limit` bytes, the mark included, when it is longer.
void capLength(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t end = limit > kCutMark.size() ? limit - kCutMark.size() : 0;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += kCutMark;
}

std::vector<std::string*> freeTexts(AskRequest& request) {
    std::vector<std::string*> texts{&request.target,         &request.summary,       &request.cwd,
                                    &request.project,        &request.tool,          &request.match.ruleName,
                                    &request.match.reason};
    for (auto& other : request.otherMatches) {
        texts.push_back(&other.ruleName);
        texts.push_back(&other.reason);
    }
    for (auto& reason : request.unsafe) texts.push_back(&reason);
    return texts;
}

std::string encodedLine(const AskRequest& request) { return JSONFile::encodeLine(request.toJSON()) + "\n"; }

}  // namespace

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

std::string AskRequest::line(size_t maxBytes) const {
    std::string text = encodedLine(*this);
    if (text.size() <= maxBytes) return text;

    // The target is what is long in practice (a huge command line), and the app can show
    // the rest of the question whole.
    AskRequest cut = *this;
    cutEnd(cut.target, text.size() - maxBytes);
    text = encodedLine(cut);
    if (text.size() <= maxBytes) return text;

    // Something else is huge as well: find the longest length every free text may keep,
    // so that the short ones stay whole. Each try encodes the whole request once, so the
    // search is bounded however many texts there are.
    size_t longest = target.size();
    for (auto* field : freeTexts(cut)) longest = std::max(longest, field->size());
    size_t low = kCutMark.size(), high = longest;
    std::string best;
    while (low <= high) {
        size_t limit = low + (high - low) / 2;
        AskRequest tried = *this;
        for (auto* field : freeTexts(tried)) capLength(*field, limit);
        std::string candidate = encodedLine(tried);
        if (candidate.size() <= maxBytes) {
            best = std::move(candidate);
            low = limit + 1;
        } else {
            high = limit - 1;
        }
    }
    // Even the marks alone do not fit: the line goes as it is and the app will refuse it.
    return best.empty() ? text : best;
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
