#pragma once
// The record of every agent's latest install, "installs.json" in the support folder.

#include <map>
#include <optional>
#include <string>

#include "model/Enums.h"
#include "model/JSONFile.h"
#include "setup/InstallRecord.h"

namespace brask {

struct InstallManifest {
    // Keyed by the agent's raw value; at most one record per agent.
    std::map<std::string, InstallRecord> records;

    bool operator==(const InstallManifest&) const = default;

    const InstallRecord* record(Agent agent) const;

    // The manifest file's records; empty when the file is missing, damaged or holds one
    // unreadable record. Never fails.
    static InstallManifest load();
    // Throws std::system_error when the file cannot be written; the old file stays whole.
    void save() const;

    json toJSON() const;
    static std::optional<InstallManifest> fromJSON(const json& value);
};

}  // namespace brask
