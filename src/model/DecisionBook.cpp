/*
 * Makes, expires, looks up and stores the user's remembered decisions and exceptions. Each
 * now-less overload passes platform::now() to the overload that takes now. Lookups walk the lists
 * in stored order and return the first entry that covers the event. The book decodes entry by
 * entry, so one bad entry is dropped alone, while a file that is no book at all loads as the empty
 * book.
 */
#include "model/DecisionBook.h"

#include <algorithm>

#include "model/Paths.h"

namespace brask {

RememberedDecision RememberedDecision::make(std::optional<Agent> agent, std::optional<std::string> project,
                                            std::string ruleId, std::string target, bool allow, Scope scope,
                                            std::optional<Date> expiresAt) {
    // The id comes from platform::randomUUID and createdAt is the moment of making.
    return RememberedDecision{platform::randomUUID(), agent, std::move(project), std::move(ruleId),
                              std::move(target), allow, scope, platform::now(), expiresAt};
}

bool RememberedDecision::isExpired() const { return isExpired(platform::now()); }

// No end means the decision never expires; an end equal to now already counts as expired.
bool RememberedDecision::isExpired(Date now) const { return expiresAt && *expiresAt <= now; }

json RememberedDecision::toJSON() const {
    json j{{"id", id},
           {"ruleId", ruleId},
           {"target", target},
           {"allow", allow},
           {"scope", enumToJSON(scope)},
           {"createdAt", JSONFile::formatDate(createdAt)}};
    // Agent, project and end are written only when set; fromJSON reads them back as absent when
    // missing.
    if (agent) j["agent"] = enumToJSON(*agent);
    if (project) j["project"] = *project;
    if (expiresAt) j["expiresAt"] = JSONFile::formatDate(*expiresAt);
    return j;
}

std::optional<RememberedDecision> RememberedDecision::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    RememberedDecision d;
    d.id = f.string("id");
    d.agent = f.optionalEnumeration<Agent>("agent");
    d.project = f.optionalString("project");
    d.ruleId = f.string("ruleId");
    d.target = f.string("target");
    d.allow = f.boolean("allow");
    d.scope = f.enumeration<Scope>("scope");
    d.createdAt = f.date("createdAt");
    d.expiresAt = f.optionalDate("expiresAt");
    // A missing or mistyped required field fails this entry only; the book's fromJSON skips it.
    if (!f.ok()) return std::nullopt;
    return d;
}

BraskException BraskException::make(std::optional<std::string> project, std::optional<Agent> agent,
                                    std::optional<std::string> ruleId, std::string note, Date expiresAt) {
    return BraskException{platform::randomUUID(), std::move(project), agent, std::move(ruleId),
                          std::move(note), platform::now(), expiresAt};
}

bool BraskException::isExpired() const { return isExpired(platform::now()); }

// Unlike a remembered decision, an exception always has an end, and an end equal to now counts as
// expired.
bool BraskException::isExpired(Date now) const { return expiresAt <= now; }

json BraskException::toJSON() const {
    json j{{"id", id},
           {"note", note},
           {"createdAt", JSONFile::formatDate(createdAt)},
           {"expiresAt", JSONFile::formatDate(expiresAt)}};
    if (project) j["project"] = *project;
    if (agent) j["agent"] = enumToJSON(*agent);
    if (ruleId) j["ruleId"] = *ruleId;
    return j;
}

std::optional<BraskException> BraskException::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    BraskException e;
    e.id = f.string("id");
    e.project = f.optionalString("project");
    e.agent = f.optionalEnumeration<Agent>("agent");
    e.ruleId = f.optionalString("ruleId");
    e.note = f.string("note");
    e.createdAt = f.date("createdAt");
    e.expiresAt = f.date("expiresAt");
    if (!f.ok()) return std::nullopt;
    return e;
}

DecisionBook DecisionBook::load() {
    return JSONFile::read<DecisionBook>(Paths::decisionsFile()).value_or(DecisionBook{});
}

void DecisionBook::save() const { JSONFile::write(*this, Paths::decisionsFile()); }

std::optional<RememberedDecision> DecisionBook::rememberedFor(const ActionEvent& event,
                                                              const std::string& ruleId) const {
    return rememberedFor(event, ruleId, platform::now());
}

std::optional<RememberedDecision> DecisionBook::rememberedFor(const ActionEvent& event, const std::string& ruleId,
                                                              Date now) const {
    // Returns early so the target is not built when nothing is remembered.
    if (remembered.empty()) return std::nullopt;
    // The target is built once and must equal the stored one exactly: a decision for "rm -rf
    // build" does not cover "rm -rf build/".
    std::string target = event.target();
    for (const auto& d : remembered) {
        if (d.isExpired(now) || d.ruleId != ruleId || d.target != target) continue;
        // A decision without an agent covers every agent.
        if (d.agent && *d.agent != event.agent) continue;
        // A project-scoped decision needs a stored project equal to the event's; one with no
        // stored project matches only when its scope is everywhere.
        bool inScope = d.scope == RememberedScope::everywhere || (d.project && *d.project == event.project);
        if (inScope) return d;
    }
    return std::nullopt;
}

std::optional<BraskException> DecisionBook::exceptionFor(const ActionEvent& event, const std::string& ruleId) const {
    return exceptionFor(event, ruleId, platform::now());
}

std::optional<BraskException> DecisionBook::exceptionFor(const ActionEvent& event, const std::string& ruleId,
                                                         Date now) const {
    // Each absent field is a wildcard, and the target is not compared at all: an exception with no
    // rule, agent or project covers every event until it ends.
    for (const auto& e : exceptions) {
        if (e.isExpired(now)) continue;
        if (e.ruleId && *e.ruleId != ruleId) continue;
        if (e.agent && *e.agent != event.agent) continue;
        if (e.project && *e.project != event.project) continue;
        return e;
    }
    return std::nullopt;
}

void DecisionBook::pruneExpired() { pruneExpired(platform::now()); }

void DecisionBook::pruneExpired(Date now) {
    // Both lists are judged at the same now.
    std::erase_if(remembered, [now](const RememberedDecision& d) { return d.isExpired(now); });
    std::erase_if(exceptions, [now](const BraskException& e) { return e.isExpired(now); });
}

json DecisionBook::toJSON() const {
    json r = json::array(), e = json::array();
    for (const auto& d : remembered) r.push_back(d.toJSON());
    for (const auto& x : exceptions) e.push_back(x.toJSON());
    return json{{"remembered", r}, {"exceptions", e}};
}

std::optional<DecisionBook> DecisionBook::fromJSON(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto r = value.find("remembered");
    auto e = value.find("exceptions");
    // Both keys must be present and be arrays; otherwise the whole book fails, and load turns that
    // into the empty book.
    if (r == value.end() || e == value.end() || !r->is_array() || !e->is_array()) return std::nullopt;
    // An entry that does not decode (written by another version, or damaged) is skipped on
    // its own: dropping the whole book would forget every remembered block with it.
    DecisionBook book;
    for (const auto& element : *r)
        if (auto d = RememberedDecision::fromJSON(element)) book.remembered.push_back(std::move(*d));
    for (const auto& element : *e)
        if (auto x = BraskException::fromJSON(element)) book.exceptions.push_back(std::move(*x));
    return book;
}

}  // namespace brask
