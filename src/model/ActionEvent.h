#pragma once
// The agent-neutral form of one hook call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct ActionEvent {
    Agent agent;
    std::string hookEvent;
    Phase phase;
    std::string tool;
    ActionKind kind;
    std::optional<std::string> command;
    std::vector<std::string> paths;
    std::optional<std::string> url;
    std::optional<std::string> content;
    std::string cwd;
    std::string project;
    std::optional<std::string> sessionId;
    std::optional<std::string> permissionMode;
    std::optional<std::string> mcpServer;
    std::vector<std::string> unsafeReasons;
    std::optional<std::vector<std::string>> globs;
    std::optional<std::string> searchPattern;
    std::optional<int64_t> inputBytes;
    // Part of the hook message nested deeper than the reader goes was kept as text and so
    // escapes the detectors: the rule engine reports the call as one it cannot fully check.
    bool tooDeep = false;
    // Part of the call arrived unfinished (a command entry that leaves a quote, a here-document
    // or a line continuation open): what it does cannot be told from the message, so the call
    // cannot pass as fully checked either.
    bool unfinished = false;
    // An MCP tool whose own name says it changes files: the paths it names are judged as
    // written as well as read.
    bool mcpWrites = false;

    ActionEvent(Agent agent, std::string hookEvent, Phase phase, std::string tool, ActionKind kind, std::string cwd,
                std::string project);

    // What the call acts on: the command, else the paths joined by one blank, else the
    // url (even when empty), else the tool name.
    std::string target() const;

    json toJSON() const;
    static std::optional<ActionEvent> fromJSON(const json& value);
};

}  // namespace brask
