#pragma once
// How dangerous a deletion is: one verdict per target of rm and its relatives, of a
// deleting find and of rsync --delete. Reads the file system only to resolve links.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Paths.h"
#include "rules/Expansion.h"
#include "rules/RuleHit.h"

namespace brask {
struct ShellCommand;
}

namespace brask::RuleEngine {

// What a deletion removes below its target.
enum class DeleteScope {
    whole,     // the target with everything in it
    matching,  // only what a find filter selects below it
};

// The situation of one command on a shell line. It refers to the walker's state rather
// than copying it: a line may hold thousands of both commands and assignments.
struct DeleteContext {
    const std::optional<std::string>& cwd;           // after the line's "cd"s; absent when unknown
    const std::map<std::string, std::string>& vars;  // variables assigned so far on the line
    const std::string& eventCwd;                     // the call's folder, links resolved
    const std::string& eventProject;                 // the call's project (or folder), links resolved
    ExpansionBudget* budget = nullptr;               // what expanding the line's words may still make
    const Paths::BaseFolder* cwdBase = nullptr;      // cwd prepared for normalising paths, when at hand
    // The symbolic links the line made before, (link, where it leads), normalised.
    const std::vector<std::pair<std::string, std::string>>* madeLinks = nullptr;
};

// Where the links the line made lead a normalised path: nothing when it goes through none.
std::optional<std::string> throughMadeLinks(std::string_view path,
                                            const std::vector<std::pair<std::string, std::string>>& links);

// The call's project with its links resolved, for its folder so resolved: the project is
// most often the folder itself, resolved once then.
std::string resolvedProjectFolder(const std::string& project, const std::string& folder,
                                  const std::string& resolvedFolder);

// "rm", "srm", "trash", "trash-put", "unlink", "shred", "gio".
const std::vector<std::string>& deleters();
bool isDeleter(std::string_view name);

// The temporary roots, and the same followed by their resolved forms.
const std::vector<std::string>& tempRoots();
const std::vector<std::string>& tempRootsResolved();

// Whether deleting this absolute path wipes the root, the home folder, a system folder, a
// temporary root or a direct child of the home folder.
bool isCriticalTarget(const std::string& path);
// The same with the home folder already at hand.
bool isCriticalTarget(const std::string& path, const std::string& home);

// Whether no name directly in the folder (absolute, normalised) is a critical target for that
// home folder: then the many names a command deletes in it need not be asked one by one.
bool holdsNoCriticalName(std::string_view folder, const std::string& home);

// The verdict for one target word as written on the line; nothing when it is harmless.
std::optional<Hit> deletionHit(const std::string& target, bool recursive, DeleteScope scope, const std::string& verb,
                               const DeleteContext& context);

// The verdict for one path a tool deletes, taken as it stands: nothing in it is expanded,
// and a folder goes with everything in it.
std::optional<Hit> pathDeletionHit(const std::string& path, const std::string& verb, const DeleteContext& context);

// A command named in deleters(); firstFind is the first find earlier in its pipeline.
std::vector<Hit> rmHits(const ShellCommand& command, const DeleteContext& context,
                        const ShellCommand* firstFind = nullptr);
std::vector<Hit> findHits(const ShellCommand& command, const DeleteContext& context, bool forceDelete);
std::vector<Hit> rsyncDeleteHits(const ShellCommand& command, const DeleteContext& context);

}  // namespace brask::RuleEngine
