// Whether the hook is still in place, whether the agent switched hooks off, taking the
// hook out again, putting an agent's file back from its backup, and previewing an install.

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "model/Text.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "setup/AgentFile.h"
#include "setup/InstallError.h"
#include "setup/Installer.h"

namespace brask {
namespace {

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), path);
}

std::optional<std::string> readUTF8(const std::string& path) {
    auto text = platform::readFile(path);
    if (!text || !Text::isValidUTF8(*text)) return std::nullopt;
    return text;
}

bool listHoldsOwnEntry(const json& list, Agent agent) {
    for (const auto& element : list) {
        if (Installer::isOwnEntry(element, agent)) return true;
        if (!element.is_object()) continue;
        auto inner = element.find("hooks");
        if (inner == element.end() || !inner->is_array()) continue;
        for (const auto& handler : *inner)
            if (Installer::isOwnEntry(handler, agent)) return true;
    }
    return false;
}

bool disablesAllHooks(const std::optional<json>& settings) {
    if (!settings) return false;
    auto it = settings->find("disableAllHooks");
    return it != settings->end() && it->is_boolean() && it->get<bool>();
}

// Whether a config.toml line, with its blanks taken out, switches Codex's hooks off. The
// file is not parsed: a section or a comment after the value plays no part.
bool turnsCodexHooksOff(std::string_view line) {
    std::string squeezed;
    for (char c : line)
        if (c != ' ') squeezed += c;
    return squeezed.starts_with("hooks=false") || squeezed.starts_with("codex_hooks=false");
}

// The first backup of Cline's script, unless it is itself a script of ours: an install that
// found a script made by an earlier install (which also happens on every re-install after
// one that created the file) backed up our own hook, and putting that back would leave the
// hook in place after its removal. Anything else in it is the user's and comes back.
std::optional<platform::FileSnapshot> restorable(const std::optional<std::string>& backup) {
    if (!backup) return std::nullopt;
    platform::FileSnapshot snapshot;
    if (platform::readSnapshot(*backup, snapshot) != 0 || Installer::isOwnClineScript(snapshot.bytes))
        return std::nullopt;
    return snapshot;
}

// No key left but Cursor's "version", which the install adds.
bool onlyWhatWeAdded(const json& object, Agent agent) {
    for (const auto& [key, value] : object.items())
        if (!(agent == Agent::cursor && key == "version")) return false;
    return true;
}

// A backup name of the present moment that no backup has yet: a restore must never replace
// the backup it puts back, made maybe in the same millisecond.
std::string freeBackupName(Agent agent, const std::string& path) {
    Date moment = platform::now();
    std::string name = Installer::backupName(agent, path, moment);
    for (int tries = 0; tries < 1000 && platform::lstatPath(name); ++tries) {
        moment += std::chrono::milliseconds(1);
        name = Installer::backupName(agent, path, moment);
    }
    return name;
}

void saveWithout(InstallManifest manifest, Agent agent) {
    manifest.records.erase(std::string(rawValue(agent)));
    manifest.save();
}

}  // namespace

InstallState Installer::state(Agent agent, const InstallManifest& manifest) const {
    if (hasOurEntries(agent)) {
        if (auto reason = disabledReason(agent)) return InstallState::disabled(*reason);
        return InstallState::installed();
    }
    if (manifest.record(agent)) return InstallState::removed();
    if (isDetected(agent)) return InstallState::notInstalled();
    if (platform::exists(configPath(agent))) return InstallState::notInstalled();
    return InstallState::notDetected();
}

bool Installer::hasOurEntries(Agent agent) const {
    if (agent == Agent::cline) {
        auto text = platform::readFile(configPath(agent));
        return text && isOwnClineScript(*text);
    }
    auto settings = readJSON(configPath(agent));
    if (!settings) return false;
    auto hooks = settings->find("hooks");
    if (hooks == settings->end() || !hooks->is_object()) return false;
    auto list = hooks->find(events(agent).front());
    return list != hooks->end() && list->is_array() && listHoldsOwnEntry(*list, agent);
}

std::optional<std::string> Installer::disabledReason(Agent agent) const {
    if (agent == Agent::claude) {
        if (disablesAllHooks(readJSON(configPath(agent)))) return "disableAllHooks is set in settings.json";
        if (disablesAllHooks(readJSON(home + "/.claude/settings.local.json")))
            return "disableAllHooks is set in settings.local.json";
        return std::nullopt;
    }
    if (agent == Agent::codex) {
        auto text = readUTF8(home + "/.codex/config.toml");
        if (!text) return std::nullopt;
        for (const std::string& line : Text::split(*text, "\n"))
            if (!line.empty() && turnsCodexHooksOff(line)) return "hooks are turned off in ~/.codex/config.toml";
    }
    return std::nullopt;
}

void Installer::uninstall(Agent agent) const {
    const std::string path = configPath(agent);
    const InstallManifest manifest = InstallManifest::load();
    const InstallRecord* record = manifest.record(agent);

    editAgentFile(path, [&](const AgentFile& file) {
        if (!file.exists()) return FileChange::keep();
        if (agent == Agent::cline) {
            // A script that is not ours is the user's: it stays.
            if (!isOwnClineScript(file.bytes())) return FileChange::keep();
            auto original = restorable(record ? record->originalBackupPath : std::nullopt);
            if (original) return FileChange::write(std::move(original->bytes), original->mode);
            return FileChange::remove();
        }
        auto settings = parseJSON(file.bytes());
        if (!settings) throw InstallError::unreadableConfig(path);
        json cleaned = stripped(std::move(*settings), agent);
        if (record && record->createdFile && onlyWhatWeAdded(cleaned, agent)) return FileChange::remove();
        return FileChange::write(render(cleaned), file.snapshot->mode);
    });
    saveWithout(manifest, agent);
}

std::optional<std::string> Installer::restoreBackup(Agent agent) const {
    const InstallManifest manifest = InstallManifest::load();
    const InstallRecord* record = manifest.record(agent);
    if (!record) throw InstallError::noBackup();
    const std::string& path = record->configPath;
    // The file as it is now goes beside the install's backups first, under a name of its
    // own: the edits made since the install are then in a file too.
    const std::string name = freeBackupName(agent, path);

    if (record->backupPath && platform::exists(*record->backupPath)) {
        const std::string& backup = *record->backupPath;
        platform::FileSnapshot saved;
        if (int error = platform::readSnapshot(backup, saved)) fail(error, backup);
        std::optional<std::string> current;
        editAgentFile(path, [&](const AgentFile& file) {
            current.reset();
            if (file.exists()) {
                writeBackup(name, file);
                current = name;
            }
            // An agent's settings can hold keys: the file comes back as private as it was.
            return FileChange::write(saved.bytes, saved.mode);
        });
        saveWithout(manifest, agent);
        return current;
    }
    if (record->createdFile) {
        std::optional<std::string> current;
        const AgentFile file = readAgentFile(path);
        if (file.exists()) {
            writeBackup(name, file);
            current = name;
        }
        uninstall(agent);
        return current;
    }
    throw InstallError::noBackup();
}

Installer::Preview Installer::preview(Agent agent) const {
    Preview result;
    result.before = readUTF8(configPath(agent)).value_or("");
    if (agent == Agent::cline) {
        result.after = "#!/bin/sh\nexec " + command(agent) + "\n";
        return result;
    }
    auto settings = readJSON(configPath(agent));
    if (!settings && !result.before.empty()) {
        result.after = "(file isn't plain JSON)";
        return result;
    }
    result.after = render(merged(settings.value_or(json::object()), agent));
    return result;
}

}  // namespace brask
