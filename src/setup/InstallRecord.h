#pragma once
// What the latest install did for one agent, as kept in the install manifest.

#include <optional>
#include <string>

#include "model/Enums.h"
#include "model/JSONFile.h"

namespace brask {

struct InstallRecord {
    Agent agent = Agent::claude;
    // The settings file that was written.
    std::string configPath;
    // The backup made by the latest install; absent when it found no file.
    std::optional<std::string> backupPath;
    // The backup made by the first install that found a file; kept through re-installs.
    std::optional<std::string> originalBackupPath;
    // Whether the first recorded install created the settings file; kept through re-installs.
    bool createdFile = false;
    Date installedAt{};
    // The command line written into the entries.
    std::string command;

    bool operator==(const InstallRecord&) const = default;

    json toJSON() const;
    // Requires every field but the two backup paths, which may be missing or null.
    static std::optional<InstallRecord> fromJSON(const json& value);
};

}  // namespace brask
