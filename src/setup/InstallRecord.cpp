/*
 * Converts one install record to and from a JSON object, with the date going through JSONFile's
 * date format.
 */
#include "setup/InstallRecord.h"

namespace brask {

json InstallRecord::toJSON() const {
    json out = json::object();
    out["agent"] = enumToJSON(agent);
    out["configPath"] = configPath;
    // An absent backup path leaves its key out instead of writing null.
    if (backupPath) out["backupPath"] = *backupPath;
    if (originalBackupPath) out["originalBackupPath"] = *originalBackupPath;
    out["createdFile"] = createdFile;
    out["installedAt"] = JSONFile::formatDate(installedAt);
    out["command"] = command;
    return out;
}

std::optional<InstallRecord> InstallRecord::fromJSON(const json& value) {
    JSONFile::Fields fields(value);
    InstallRecord record;
    record.agent = fields.enumeration<Agent>("agent");
    record.configPath = fields.string("configPath");
    record.backupPath = fields.optionalString("backupPath");
    record.originalBackupPath = fields.optionalString("originalBackupPath");
    record.createdFile = fields.boolean("createdFile");
    record.installedAt = fields.date("installedAt");
    record.command = fields.string("command");
    // Every field is read first and the outcome is checked once, so any required field that is
    // missing or of the wrong type rejects the record.
    if (!fields.ok()) return std::nullopt;
    return record;
}

}  // namespace brask
