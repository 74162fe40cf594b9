#pragma once
// Puts the hook into each agent's settings, tells whether it is still there, takes it out
// again and puts an agent's file back from its backup. Only the desktop app calls this; the
// hook never installs anything.
//
// Every agent keeps its hooks in its own file and shape; the per-agent facts are all in
// Installer.cpp. The manifest and the backups live in the support folder, whatever `home`
// is. Failures of our own are InstallError, the file system's std::system_error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Brand.h"
#include "model/Enums.h"
#include "model/JSONFile.h"
#include "setup/AgentFile.h"
#include "setup/InstallManifest.h"
#include "setup/InstallRecord.h"
#include "setup/InstallState.h"

namespace brask {

struct Installer {
    // The folder below which the agents' settings files and markers are looked for.
    std::string home;
    // The hook program every entry runs.
    std::string hookPath;
    // Written into the entries (Gemini CLI's in milliseconds).
    int64_t timeoutSeconds = Brand::hookTimeoutSeconds;

    Installer(std::string home, std::string hookPath);

    // ---- The agents' layouts ----------------------------------------------------------

    // `home` followed by the agent's own suffix, as text (a trailing "/" on home doubles).
    std::string configPath(Agent agent) const;
    // Whether any of the agent's folders (or application bundles) exists.
    bool isDetected(Agent agent) const;
    // The hook events an entry is written for; the first is the one the state test reads.
    static std::vector<std::string> events(Agent agent);
    // The hook path in double quotes, " --agent " and the agent word.
    std::string command(Agent agent) const;
    // The object that runs the command line; empty for Cline, which gets a script.
    json ourHandler(Agent agent) const;
    // What the user still has to do after an install.
    static std::string followUp(Agent agent);
    // Whether a command is exactly the command line an install writes for the agent, with
    // any hook program path: a user's own line that merely runs the hook is not ours.
    static bool isOwnCommand(std::string_view text, Agent agent);
    // Whether a JSON value is a handler of ours in the agent's file.
    static bool isOwnEntry(const json& value, Agent agent);
    // Whether a text is, byte for byte, the Cline script an install writes for some hook path.
    static bool isOwnClineScript(std::string_view text);
    // The script installed as Cline's PreToolUse hook.
    std::string clineScript() const;

    // ---- Editing an agent's JSON settings file ----------------------------------------

    // The file's JSON object: an empty one for a blank file; absent when the file cannot
    // be read or is not exactly one JSON object.
    static std::optional<json> readJSON(const std::string& path);
    // The same for bytes already read. Only what can be written back as it was passes: a NUL
    // byte, anything after the object, a key twice in one object or a number the writer
    // would change make the bytes unreadable.
    static std::optional<json> parseJSON(std::string_view bytes);
    // True for a missing or unreadable file and for one made only of blanks, tabs and line ends.
    static bool isEmptyFile(const std::string& path);
    // Pretty-printed with sorted keys, "/" unescaped, one line feed; "{}" when it cannot be written.
    static std::string render(const json& object);
    // Replaces the file as an install writes it (see AgentFile.h), keeping the old file's
    // permission bits.
    static void writeJSON(const json& object, const std::string& path);
    // The object without the agent's entries of ours; event lists and a "hooks" object left
    // empty go.
    static json stripped(json object, Agent agent);
    // The object with exactly one fresh entry of ours per event of the agent, after the
    // entries of others. Applying it twice gives what applying it once gives.
    json merged(json object, Agent agent) const;

    // ---- Installing -------------------------------------------------------------------

    // Copies the hook program into place first when a source is given, backs up an
    // existing settings file, writes the entries and records the install. The file is read
    // once; the backup holds the bytes that were merged, and the file is written only while
    // it is still as it was read (see AgentFile.h for links, hard links and the owner).
    InstallRecord install(Agent agent, const std::optional<std::string>& hookSource, Date now) const;
    // Copies the hook program to hookPath (mode 0755) unless the bytes there are the same;
    // folders it makes inside the support folder are private.
    void installHookBinary(const std::string& source) const;
    // Copies the file (read once, through links) to the agent's backup folder under a name
    // of the local time to the millisecond; returns the backup's path.
    static std::string backupFile(Agent agent, const std::string& path, Date now);
    // The name backupFile gives, its folder made.
    static std::string backupName(Agent agent, const std::string& path, Date now);
    // Writes the file's bytes as read, with its permission bits, to that name.
    static void writeBackup(const std::string& backup, const AgentFile& file);

    // ---- State, removal and restore ---------------------------------------------------

    InstallState state(Agent agent, const InstallManifest& manifest) const;
    // Whether the agent's primary event holds an entry of ours.
    bool hasOurEntries(Agent agent) const;
    // Why the agent's own settings switch hooks off, if they do.
    std::optional<std::string> disabledReason(Agent agent) const;
    // Takes our entries out (or the file, when the install created it) and drops the record.
    void uninstall(Agent agent) const;
    // Puts back the file as it was before the latest install, with its permission bits.
    // The file as it is now is backed up first, beside the install's backups; returns that
    // backup's path, absent when there was no file.
    std::optional<std::string> restoreBackup(Agent agent) const;

    struct Preview {
        std::string before;
        std::string after;
        bool operator==(const Preview&) const = default;
    };
    // The file now and what an install would write; writes nothing.
    Preview preview(Agent agent) const;
};

}  // namespace brask
