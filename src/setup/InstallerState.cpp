// Whether the hook is still in place, whether the agent switched hooks off, taking the
// hook out again, putting an agent's file back from its backup, and previewing an install.

#include <cerrno>
#include <string>
#include <system_error>

#include "model/Text.h"
#include "platform/Files.h"
#include "platform/Platform.h"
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

bool listHoldsOwnEntry(const json& list) {
    for (const auto& element : list) {
        if (Installer::isOwnEntry(element)) return true;
        if (!element.is_object()) continue;
        auto inner = element.find("hooks");
        if (inner == element.end() || !inner->is_array()) continue;
        for (const auto& handler : *inner)
            if (Installer::isOwnEntry(handler)) return true;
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
// hook in place after its removal.
bool restorable(const std::string& backup) {
    if (!platform::exists(backup)) return false;
    auto text = readUTF8(backup);
    return !(text && Installer::isOwnText(*text));
}

// No key left but Cursor's "version", which the install adds.
bool onlyWhatWeAdded(const json& object, Agent agent) {
    for (const auto& [key, value] : object.items())
        if (!(agent == Agent::cursor && key == "version")) return false;
    return true;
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
        auto text = readUTF8(configPath(agent));
        return text && isOwnText(*text);
    }
    auto settings = readJSON(configPath(agent));
    if (!settings) return false;
    auto hooks = settings->find("hooks");
    if (hooks == settings->end() || !hooks->is_object()) return false;
    auto list = hooks->find(events(agent).front());
    return list != hooks->end() && list->is_array() && listHoldsOwnEntry(*list);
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

    if (platform::exists(path)) {
        if (agent == Agent::cline) {
            // A script that is not ours, or not text, is the user's: it stays.
            auto text = readUTF8(path);
            if (text && isOwnText(*text)) {
                if (!platform::removeFile(path)) fail(errno, path);
                if (record && record->originalBackupPath && restorable(*record->originalBackupPath)) {
                    if (int error = platform::copyFile(*record->originalBackupPath, path)) fail(error, path);
                }
            }
        } else {
            auto settings = readJSON(path);
            if (!settings) throw InstallError::unreadableConfig(path);
            json cleaned = stripped(std::move(*settings));
            if (record && record->createdFile && onlyWhatWeAdded(cleaned, agent)) {
                if (!platform::removeFile(path)) fail(errno, path);
            } else {
                writeJSON(cleaned, path);
            }
        }
    }
    saveWithout(manifest, agent);
}

void Installer::restoreBackup(Agent agent) const {
    const InstallManifest manifest = InstallManifest::load();
    const InstallRecord* record = manifest.record(agent);
    if (!record) throw InstallError::noBackup();

    if (record->backupPath && platform::exists(*record->backupPath)) {
        const std::string& backup = *record->backupPath;
        std::string bytes;
        if (int error = platform::readWholeFile(backup, bytes)) fail(error, backup);
        // An agent's settings can hold keys: the file comes back as private as it was.
        auto backupStatus = platform::statPath(backup);
        if (int error = platform::writeFileAtomically(record->configPath, bytes)) fail(error, record->configPath);
        if (backupStatus) platform::setMode(record->configPath, backupStatus->mode);
        saveWithout(manifest, agent);
        return;
    }
    if (record->createdFile) {
        uninstall(agent);
        return;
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
