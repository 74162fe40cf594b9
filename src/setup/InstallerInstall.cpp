// Installing: the hook program into place, a timestamped backup of the agent's file, the
// entries themselves and the manifest record.

#include <cerrno>
#include <string>
#include <system_error>

#include "model/Paths.h"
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

std::string padded(int value, size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// "yyyyMMdd-HHmmss-SSS" in the local time zone.
std::string backupStamp(Date now) {
    auto c = platform::localCalendar(now);
    return padded(c.year, 4) + padded(c.month, 2) + padded(c.day, 2) + "-" + padded(c.hour, 2) +
           padded(c.minute, 2) + padded(c.second, 2) + "-" + padded(c.millisecond, 3);
}

// The values the entries go into must be what the merge keeps: anything else would be
// replaced, and the user's hooks in it lost.
void checkShape(const json& settings, Agent agent, const std::string& path) {
    auto hooks = settings.find("hooks");
    if (hooks == settings.end()) return;
    if (!hooks->is_object()) throw InstallError::unexpectedValue(path, "hooks");
    for (const std::string& event : Installer::events(agent)) {
        auto list = hooks->find(event);
        if (list != hooks->end() && !list->is_array()) throw InstallError::unexpectedValue(path, event);
    }
}

// The backup folder of an agent, made private: backups hold copies of the agents'
// settings, which can carry keys.
std::string backupFolder(Agent agent) {
    const std::string folder = Paths::backupsDir() + "/" + std::string(rawValue(agent));
    if (int error = platform::makeFolders(folder, 0700)) fail(error, folder);
    return folder;
}

bool isInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

std::string Installer::backupName(Agent agent, const std::string& path, Date now) {
    return backupFolder(agent) + "/" + backupStamp(now) + "-" + Paths::lastComponent(path);
}

void Installer::writeBackup(const std::string& backup, const AgentFile& file) {
    // Two backups in the same millisecond share a name: the later one replaces the earlier.
    if (platform::lstatPath(backup) && !platform::removeFile(backup)) fail(errno, backup);
    if (int error = platform::writeNewFile(backup, file.bytes(), file.snapshot->mode)) fail(error, backup);
}

InstallRecord Installer::install(Agent agent, const std::optional<std::string>& hookSource, Date now) const {
    if (hookSource) installHookBinary(*hookSource);

    const std::string path = configPath(agent);
    const InstallManifest manifest = InstallManifest::load();
    const InstallRecord* previous = manifest.record(agent);
    if (!platform::lstatPath(path)) {
        if (int error = platform::makeFolders(Paths::deletingLastComponent(path), std::nullopt)) fail(error, path);
    }

    bool existed = false;
    std::optional<std::string> backup;
    editAgentFile(path, [&](const AgentFile& file) {
        existed = file.exists();
        backup.reset();
        json settings = json::object();
        if (existed) {
            if (agent == Agent::cline) {
                if (!isOwnClineScript(file.bytes())) throw InstallError::foreignHookFile(path);
            } else {
                auto read = parseJSON(file.bytes());
                if (!read) throw InstallError::unreadableConfig(path);
                checkShape(*read, agent, path);
                settings = std::move(*read);
            }
            backup = backupName(agent, path, now);
            writeBackup(*backup, file);
        }
        if (agent == Agent::cline) return FileChange::write(clineScript(), 0755);
        return FileChange::write(render(merged(std::move(settings), agent)), existed ? file.snapshot->mode : 0600);
    });

    InstallRecord record;
    record.agent = agent;
    record.configPath = path;
    record.backupPath = backup;
    record.originalBackupPath = previous && previous->originalBackupPath ? previous->originalBackupPath : backup;
    record.createdFile = previous ? previous->createdFile : !existed;
    record.installedAt = now;
    record.command = command(agent);

    InstallManifest updated = manifest;
    updated.records.insert_or_assign(std::string(rawValue(agent)), record);
    updated.save();
    return record;
}

void Installer::installHookBinary(const std::string& source) const {
    if (!platform::exists(source)) throw InstallError::hookBinaryMissing(source);
    // Every agent runs this program on every tool call: folders of ours on its way are the
    // user's alone, whichever step happens to make them first.
    const std::string folder = Paths::deletingLastComponent(hookPath);
    const bool ours = isInside(folder, Paths::support());
    if (ours) Paths::ensureSupport();
    if (int error = platform::makeFolders(folder, ours ? std::optional<mode_t>(0700) : std::nullopt))
        fail(error, hookPath);

    auto wanted = platform::readFile(source);
    auto present = platform::readFile(hookPath);
    if (wanted && present && *wanted == *present) {
        // Left as it is, but never writable by anyone else.
        auto status = platform::statPath(hookPath);
        if (status && (status->mode & 022)) platform::setMode(hookPath, status->mode & ~mode_t{022});
        return;
    }

    const std::string temporary = hookPath + ".new";
    if (platform::lstatPath(temporary)) platform::removeFile(temporary);
    if (int error = platform::copyFile(source, temporary)) fail(error, temporary);
    if (!platform::setMode(temporary, 0755)) {
        int error = errno;
        platform::removeFile(temporary);
        fail(error, temporary);
    }
    if (platform::renamePath(temporary, hookPath) != 0) throw InstallError::hookBinaryMissing(hookPath);
}

std::string Installer::backupFile(Agent agent, const std::string& path, Date now) {
    const AgentFile file = readAgentFile(path);
    if (!file.exists()) fail(ENOENT, path);
    const std::string backup = backupName(agent, path, now);
    writeBackup(backup, file);
    return backup;
}

}  // namespace brask
