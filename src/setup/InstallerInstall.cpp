// Installing: the hook program into place, a timestamped backup of the agent's file, the
// entries themselves and the manifest record.

#include <cerrno>
#include <string>
#include <system_error>

#include "model/Paths.h"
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

// Refuses a file that we must not overwrite; a blank or JSON-object settings file passes.
void checkExisting(Agent agent, const std::string& path) {
    if (agent == Agent::cline) {
        auto text = platform::readFile(path);
        // A script that is not UTF-8 text cannot be told apart; it is treated as ours.
        if (text && Text::isValidUTF8(*text) && !Installer::isOwnText(*text))
            throw InstallError::foreignHookFile(path);
        return;
    }
    if (!Installer::readJSON(path) && !Installer::isEmptyFile(path)) throw InstallError::unreadableConfig(path);
}

}  // namespace

InstallRecord Installer::install(Agent agent, const std::optional<std::string>& hookSource, Date now) const {
    if (hookSource) installHookBinary(*hookSource);

    const std::string path = configPath(agent);
    const bool existed = platform::exists(path);
    const InstallManifest manifest = InstallManifest::load();
    const InstallRecord* previous = manifest.record(agent);

    std::optional<std::string> backup;
    if (existed) {
        checkExisting(agent, path);
        backup = backupFile(agent, path, now);
    }
    if (int error = platform::makeFolders(Paths::deletingLastComponent(path), std::nullopt)) fail(error, path);

    if (agent == Agent::cline) {
        if (int error = platform::writeFileAtomically(path, clineScript())) fail(error, path);
        platform::setMode(path, 0755);
    } else {
        writeJSON(merged(readJSON(path).value_or(json::object()), agent), path);
    }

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
    if (int error = platform::makeFolders(Paths::deletingLastComponent(hookPath), std::nullopt)) fail(error, hookPath);

    auto wanted = platform::readFile(source);
    auto present = platform::readFile(hookPath);
    if (wanted && present && *wanted == *present) return;

    const std::string temporary = hookPath + ".new";
    if (platform::lstatPath(temporary)) platform::removeFile(temporary);
    if (int error = platform::copyFile(source, temporary)) fail(error, temporary);
    platform::setMode(temporary, 0755);
    if (platform::renamePath(temporary, hookPath) != 0) throw InstallError::hookBinaryMissing(hookPath);
}

std::string Installer::backupFile(Agent agent, const std::string& path, Date now) {
    // The backups hold copies of the agents' settings, which can carry keys: private folders.
    const std::string folder = Paths::backupsDir() + "/" + std::string(rawValue(agent));
    if (int error = platform::makeFolders(folder, 0700)) fail(error, folder);

    const std::string backup = folder + "/" + backupStamp(now) + "-" + Paths::lastComponent(path);
    // Two backups in the same millisecond share a name: the later one replaces the earlier.
    if (platform::lstatPath(backup) && !platform::removeFile(backup)) fail(errno, backup);
    if (int error = platform::copyFile(path, backup)) fail(error, backup);
    return backup;
}

}  // namespace brask
