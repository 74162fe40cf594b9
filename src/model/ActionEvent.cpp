/*
 * Builds an action event, picks what it acts on, and turns it into JSON and back. toJSON writes
 * the required fields, including lists that may be empty, and leaves out absent optionals and
 * false flags. fromJSON reads every field before checking for errors once.
 */
#include "model/ActionEvent.h"

#include "model/Text.h"

namespace brask {

ActionEvent::ActionEvent(Agent agent, std::string hookEvent, Phase phase, std::string tool, ActionKind kind,
                         std::string cwd, std::string project)
    : agent(agent),
      hookEvent(std::move(hookEvent)),
      phase(phase),
      tool(std::move(tool)),
      kind(kind),
      cwd(std::move(cwd)),
      project(std::move(project)) {}

std::string ActionEvent::target() const {
    // An empty command falls through: command "" with paths {"a", "b"} gives "a b".
    if (command && !command->empty()) return *command;
    if (!paths.empty()) return Text::joined(paths, " ");
    if (url) return *url;
    return tool;
}

json ActionEvent::toJSON() const {
    json j = json::object();
    j["agent"] = enumToJSON(agent);
    j["hookEvent"] = hookEvent;
    j["phase"] = enumToJSON(phase);
    j["tool"] = tool;
    j["kind"] = enumToJSON(kind);
    j["paths"] = paths;
    j["cwd"] = cwd;
    j["project"] = project;
    j["unsafeReasons"] = unsafeReasons;
    if (command) j["command"] = *command;
    if (url) j["url"] = *url;
    if (content) j["content"] = *content;
    if (sessionId) j["sessionId"] = *sessionId;
    if (permissionMode) j["permissionMode"] = *permissionMode;
    if (mcpServer) j["mcpServer"] = *mcpServer;
    if (globs) j["globs"] = *globs;
    if (searchPattern) j["searchPattern"] = *searchPattern;
    if (inputBytes) j["inputBytes"] = *inputBytes;
    // Flags are written only when true; fromJSON reads a missing flag back as false, so the round
    // trip keeps them.
    if (tooDeep) j["tooDeep"] = true;
    if (unfinished) j["unfinished"] = true;
    if (mcpWrites) j["mcpWrites"] = true;
    return j;
}

std::optional<ActionEvent> ActionEvent::fromJSON(const json& value) {
    JSONFile::Fields f(value);
    // Every field is read before the single ok() check at the end, so any missing or mistyped
    // required field fails the whole event.
    ActionEvent event(f.enumeration<Agent>("agent"), f.string("hookEvent"), f.enumeration<Phase>("phase"),
                      f.string("tool"), f.enumeration<ActionKind>("kind"), f.string("cwd"), f.string("project"));
    event.paths = f.stringList("paths");
    event.unsafeReasons = f.stringList("unsafeReasons");
    event.command = f.optionalString("command");
    event.url = f.optionalString("url");
    event.content = f.optionalString("content");
    event.sessionId = f.optionalString("sessionId");
    event.permissionMode = f.optionalString("permissionMode");
    event.mcpServer = f.optionalString("mcpServer");
    event.globs = f.optionalStringList("globs");
    event.searchPattern = f.optionalString("searchPattern");
    event.inputBytes = f.optionalInt64("inputBytes");
    event.tooDeep = f.optionalBoolean("tooDeep").value_or(false);
    event.unfinished = f.optionalBoolean("unfinished").value_or(false);
    event.mcpWrites = f.optionalBoolean("mcpWrites").value_or(false);
    if (!f.ok()) return std::nullopt;
    return event;
}

}  // namespace brask
