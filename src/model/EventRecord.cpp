/*
 * Turns an event record into the JSON object of its log line and back. toJSON writes every
 * required field and leaves out each optional one that is absent. fromJSON reads through a
 * JSONFile::Fields, which treats a missing optional key as absent, so a written record reads back
 * with the same fields present.
 */
#include "model/EventRecord.h"

#include "model/Paths.h"

namespace brask {

std::string EventRecord::projectName() const { return Paths::lastComponent(project); }

json EventRecord::toJSON() const {
    json j = json::object();
    j["id"] = id;
    j["ts"] = JSONFile::formatDate(ts);
    j["agent"] = enumToJSON(agent);
    j["hookEvent"] = hookEvent;
    j["kind"] = enumToJSON(kind);
    j["tool"] = tool;
    j["summary"] = summary;
    j["cwd"] = cwd;
    j["project"] = project;
    j["outcome"] = enumToJSON(outcome);
    j["via"] = enumToJSON(via);
    // An absent optional gets no key at all rather than a null; a present but empty unsafe list is
    // still written, as [].
    if (sessionId) j["sessionId"] = *sessionId;
    if (ruleId) j["ruleId"] = *ruleId;
    if (ruleName) j["ruleName"] = *ruleName;
    if (reason) j["reason"] = *reason;
    if (severity) j["severity"] = enumToJSON(*severity);
    if (wouldBe) j["wouldBe"] = enumToJSON(*wouldBe);
    if (unsafe) j["unsafe"] = *unsafe;
    if (latencyMs) j["latencyMs"] = *latencyMs;
    return j;
}

std::optional<EventRecord> EventRecord::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    EventRecord r;
    r.id = f.string("id");
    r.ts = f.date("ts");
    r.agent = f.enumeration<Agent>("agent");
    r.hookEvent = f.string("hookEvent");
    r.kind = f.enumeration<ActionKind>("kind");
    r.tool = f.string("tool");
    r.summary = f.string("summary");
    r.cwd = f.string("cwd");
    r.project = f.string("project");
    r.sessionId = f.optionalString("sessionId");
    r.outcome = f.enumeration<Outcome>("outcome");
    r.via = f.enumeration<Via>("via");
    r.ruleId = f.optionalString("ruleId");
    r.ruleName = f.optionalString("ruleName");
    r.reason = f.optionalString("reason");
    r.severity = f.optionalEnumeration<Severity>("severity");
    r.wouldBe = f.optionalEnumeration<Outcome>("wouldBe");
    r.unsafe = f.optionalStringList("unsafe");
    r.latencyMs = f.optionalInt64("latencyMs");
    // Every field is read even after one has failed, because Fields only records the failure; a
    // single bad field, such as an unknown agent name or a ts not in the exact date form, drops
    // the whole record.
    if (!f.ok()) return std::nullopt;
    return r;
}

}  // namespace brask
