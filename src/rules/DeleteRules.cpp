#include "rules/DeleteRules.h"

#include <algorithm>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/FileQueryCache.h"
#include "platform/Platform.h"
#include "rules/PathDetectors.h"
#include "rules/Expansion.h"
#include "shell/ShellCommand.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

const std::vector<std::string>& systemFolders() {
    static const std::vector<std::string> names{"System", "Library", "Applications", "usr", "bin", "sbin", "etc",
                                                "var",    "private", "opt",          "Users", "Volumes", "cores"};
    return names;
}
const std::vector<std::string>& findExecActions() {
    static const std::vector<std::string> names{"-exec", "-execdir", "-ok", "-okdir"};
    return names;
}
const std::vector<std::string>& findLeadingOptions() {
    static const std::vector<std::string> names{"-H", "-L", "-P", "-E", "-X", "-s", "-x", "-d"};
    return names;
}
const std::vector<std::string>& findFilterPredicates() {
    static const std::vector<std::string> names{
        "-name",  "-iname", "-path", "-ipath", "-wholename", "-iwholename", "-regex", "-iregex", "-mtime",
        "-mmin",  "-atime", "-amin", "-ctime", "-cmin",      "-newer",      "-size",  "-empty",  "-user",
        "-group", "-perm",  "-lname", "-ilname", "-links",   "-inum",       "-samefile"};
    return names;
}

// X lies below Y: X differs from Y and Y is "/" or X begins with Y + "/".
bool isBelow(std::string_view x, std::string_view y) {
    if (x == y) return false;
    if (y == "/") return true;
    return x.size() > y.size() && x.starts_with(y) && x[y.size()] == '/';
}

// The number of non-empty parts of a path, counted up to three (all the critical-target
// rules need), and the first of them. Every deletion target comes through here: nothing is
// copied, and the bytes are read one by one only up to the third part, which is short where
// a library search for each "/" would cost more.
struct PartCount {
    size_t count = 0;
    std::string_view first;
};

PartCount countParts(std::string_view path) {
    PartCount parts;
    size_t start = 0;  // of the part being read
    for (size_t k = 0; k <= path.size() && parts.count < 3; ++k) {
        if (k < path.size() && path[k] != '/') continue;
        if (k > start) {
            if (parts.count == 0) parts.first = path.substr(start, k - start);
            ++parts.count;
        }
        start = k + 1;
    }
    return parts;
}

// "dir/*", "*", "/.*?" and the like: everything in one folder, whatever its name.
bool takesWholeFolder(const std::vector<std::string>& parts) {
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].find_first_of("*?[") != std::string::npos) return false;
    const std::string& last = parts.back();
    return last.find_first_not_of("*?.") == std::string::npos && last.find_first_of("*?") != std::string::npos;
}

std::vector<std::string> computeTempRoots() {
    std::vector<std::string> roots{"/tmp", "/private/tmp", "/var/folders", "/private/var/folders"};
    std::string system = platform::systemTempDirectory();
    if (!system.empty()) roots.push_back(Paths::normalize(system, "/"));
    return roots;
}

}  // namespace

const std::vector<std::string>& deleters() {
    static const std::vector<std::string> names{"rm", "srm", "trash", "trash-put", "unlink", "shred", "gio"};
    return names;
}

bool isDeleter(std::string_view name) { return contains(deleters(), name); }

const std::vector<std::string>& tempRoots() {
    static const std::vector<std::string> roots = computeTempRoots();
    return roots;
}

const std::vector<std::string>& tempRootsResolved() {
    static const std::vector<std::string> roots = [] {
        // Kept for the life of the process: asked of the system, not of one call's cache.
        platform::UncachedFileQueries uncached;
        std::vector<std::string> all = tempRoots();
        for (const auto& root : tempRoots()) {
            std::string resolved = Paths::resolve(root, false);
            if (!contains(all, resolved)) all.push_back(resolved);
        }
        return all;
    }();
    return roots;
}

std::string resolvedProjectFolder(const std::string& project, const std::string& folder,
                                  const std::string& resolvedFolder) {
    return project.empty() || project == folder ? resolvedFolder : Paths::resolve(project, false);
}

bool isCriticalTarget(const std::string& path) { return isCriticalTarget(path, Paths::home()); }

bool isCriticalTarget(const std::string& path, const std::string& home) {
    if (std::string_view(path) == "/" || path == home) return true;
    if (contains(tempRoots(), path)) return true;
    const PartCount parts = countParts(path);
    if (parts.count <= 1) return true;
    if (parts.count == 2 && contains(systemFolders(), parts.first) && !isBelow(path, home)) {
        bool temporary = std::any_of(tempRoots().begin(), tempRoots().end(),
                                     [&](const std::string& root) { return path == root || isBelow(path, root); });
        if (!temporary) return true;
    }
    if (isBelow(path, home)) {
        const PartCount rest = countParts(std::string_view(path).substr(home == "/" ? 1 : home.size() + 1));
        if (rest.count < 2 || (rest.count == 2 && rest.first == "Library")) return true;
    }
    return false;
}

bool holdsNoCriticalName(std::string_view folder, const std::string& home) {
    if (home.empty() || home == "/") return false;
    // Two parts at least: a name in "/" or in "/usr" can be the root's child or a system folder.
    if (countParts(folder).count < 2) return false;
    auto liesIn = [&](std::string_view path) {
        return isBelow(path, folder) && path.find('/', folder.size() + 1) == std::string_view::npos;
    };
    if (liesIn(home)) return false;
    if (std::any_of(tempRoots().begin(), tempRoots().end(), liesIn)) return false;
    if (folder == home || isBelow(folder, home)) {
        // The home folder's own children and those of its Library.
        const PartCount rest = countParts(folder.substr(home.size()));
        if (rest.count == 0 || (rest.count == 1 && rest.first == "Library")) return false;
    }
    return true;
}

namespace {

// Hits of one rule that one command's targets give at most. The evaluation keeps only the
// first; a command can name twenty thousand targets, each with a reason as long as its path.
constexpr size_t kMaxHitsPerRule = 64;

// The hits of one command's targets, up to the limit for each rule, and what its targets
// that are plain names in one folder share: a command can name twenty thousand, each path as
// long as its folder.
class CommandHits {
public:
    // The plain names of the command in the line's folder.
    Paths::FolderNames& folderNames(const Paths::BaseFolder& base) {
        if (!folderNames_ || &folderNames_->base() != &base) {
            folderNames_.emplace(base);
            noCriticalName_.reset();
        }
        return *folderNames_;
    }
    // Whether the last of folderNames lies in a folder that holds no critical name.
    bool lastNameHarmless() {
        const std::string_view folder = folderNames_ ? folderNames_->folderOfLast() : std::string_view();
        if (folder.empty()) return false;
        if (!noCriticalName_) noCriticalName_ = holdsNoCriticalName(folder, Paths::home());
        return *noCriticalName_;
    }
    bool full(std::string_view rule) const {
        for (const auto& [id, count] : counts_)
            if (id == rule) return count >= kMaxHitsPerRule;
        return false;
    }
    void add(Hit hit) {
        if (full(hit.ruleId)) return;
        auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& entry) { return entry.first == hit.ruleId; });
        if (it == counts_.end()) counts_.emplace_back(hit.ruleId, 1);
        else ++it->second;
        hits_.push_back(std::move(hit));
    }
    std::vector<Hit> take() { return std::move(hits_); }

private:
    std::vector<Hit> hits_;
    std::vector<std::pair<std::string, size_t>> counts_;  // a few rules
    std::optional<Paths::FolderNames> folderNames_;
    std::optional<bool> noCriticalName_;  // for the folder of folderNames_, once it is known
};

// The hit of a rule; its reason is written only while the command is below the limit.
template <class Reason> Hit hitOf(std::string_view rule, const CommandHits* known, Reason&& reason) {
    if (known && known->full(rule)) return Hit{std::string(rule), {}};
    return Hit{std::string(rule), reason()};
}

// Steps from the resolved path on: how dangerous deleting it is.
// `critical` is false for a path known not to be a critical target.
std::optional<Hit> resolvedDeletionHit(const std::string& path, bool recursive, bool matching, bool everything,
                                       const std::string& verb, const DeleteContext& context,
                                       const CommandHits* known, bool critical = true) {
    const std::string home = Paths::home();
    auto shownPath = [&] { return path == home ? path + " (your home folder)" : path; };
    auto shownTarget = [&] { return everything ? "everything in " + shownPath() : shownPath(); };

    if (critical && isCriticalTarget(path, home)) {
        if (matching)
            return hitOf("cmd.rm-outside", known, [&] { return verb + " matching files anywhere under " + shownPath(); });
        return hitOf("cmd.rm-critical", known, [&] { return verb + " " + shownTarget(); });
    }

    if (recursive || everything) {
        if (path.ends_with("/.git")) {
            if (matching) return std::nullopt;
            return hitOf("cmd.rm-critical", known, [&] { return verb + " the git history at " + path; });
        }
        const std::string* holds = nullptr;
        if (isBelow(context.eventCwd, path)) holds = &context.eventCwd;
        else if (isBelow(context.eventProject, path)) holds = &context.eventProject;
        if (holds) {
            if (matching)
                return hitOf("cmd.rm-outside", known, [&] {
                    return verb + " matching files under " + path + ", which contains the current project";
                });
            return hitOf("cmd.rm-critical", known, [&] {
                return verb + " " + shownTarget() + ", which contains the current project (" + *holds + ")";
            });
        }
        if (!matching && (path == context.eventProject ||
                          (path == context.eventCwd && !isBelow(context.eventCwd, context.eventProject)))) {
            return hitOf("cmd.rm-project", known, [&] {
                return verb + " " + (everything ? "everything in" : "the whole") + " project folder " + path;
            });
        }
    }

    for (const auto* root : {&context.eventProject, &context.eventCwd}) {
        if (Text::is(*root, "/") || *root == home || root->empty()) continue;
        if (path == *root || isBelow(path, *root)) return std::nullopt;
    }
    if (!isBelow(path, home)) {
        for (const auto& temp : tempRootsResolved())
            if (isBelow(path, temp)) return std::nullopt;
    }
    if (matching)
        return hitOf("cmd.rm-outside", known, [&] { return verb + " matching files under " + path + ", outside the project"; });
    return hitOf("cmd.rm-outside", known, [&] {
        return std::string(recursive ? "recursively " : "") + verb + " " + shownTarget() + ", outside the project";
    });
}

// False when the path names a folder through a trailing "/" or a "." or ".." (which then goes
// through a link there); compared as a view, which needs no length count of the names.
bool namesItsLastPart(std::string_view path) {
    return !(path.ends_with("/") || path == "." || path == ".." || path.ends_with("/.") || path.ends_with("/.."));
}

// resolvedDeletionHit of the path that resolve() gives, or the hit for a deletion of a whole
// folder whose links were left unlooked-up. critical() is false when that path is known not to
// be a critical target.
template <class Resolve, class Critical>
std::optional<Hit> resolvedTargetHit(const std::string& target, bool recursive, bool matching, bool everything,
                                     const std::string& verb, const DeleteContext& context, const CommandHits* known,
                                     Resolve&& resolve, Critical&& critical) {
    const int64_t unansweredBefore = platform::unansweredQueries();
    const std::string& path = resolve();
    std::optional<Hit> hit = resolvedDeletionHit(path, recursive, matching, everything, verb, context, known, critical());
    // Links of the path left unlooked-up: a deletion of a whole folder could reach anywhere.
    if (!hit && (recursive || everything) && platform::unansweredQueries() != unansweredBefore)
        return hitOf("cmd.rm-outside", known, [&] {
            return verb + " \u201C" + target + "\u201D, which could lead anywhere through a link that was not looked up";
        });
    return hit;
}

// A plain name in the line's known folder («rm x000 x001 …»): nothing in it to expand, no
// wildcard, and its path is the folder's with the name after it.
bool isNameInFolder(const std::string& target, const DeleteContext& context) {
    return context.cwd && context.cwdBase && context.cwdBase->cleaned() && Paths::isPlainName(target) &&
           !hasGlob(target) && expandsToItself(target);
}

std::optional<Hit> judgedDeletion(const std::string& target, bool recursive, DeleteScope scope, const std::string& verb,
                                  const DeleteContext& context, CommandHits* known) {
    const bool matching = scope == DeleteScope::matching;
    if (known && isNameInFolder(target, context)) {
        Paths::FolderNames& names = known->folderNames(*context.cwdBase);
        return resolvedTargetHit(
            target, recursive, matching, false, verb, context, known,
            [&]() -> const std::string& { return names.path(target); },
            [&] { return !known->lastNameHarmless(); });
    }

    // Most targets hold nothing to expand.
    std::string text = target;
    if (!expandsToItself(target)) {
        Expanded expanded = expand(target, context.vars, context.cwd, context.budget);
        if (!expanded.complete) {
            if (!recursive) return std::nullopt;
            return hitOf("cmd.rm-outside", known, [&] {
                return verb + " \u201C" + target + "\u201D, a path built from " + Text::joined(expanded.unknowns, ", ") +
                       " that can't be checked before it runs";
            });
        }
        text = std::move(expanded.text);
    }
    if (text.empty()) return std::nullopt;
    if (!text.starts_with("/") && !text.starts_with("~") && !context.cwd) {
        if (!recursive) return std::nullopt;
        return hitOf("cmd.rm-outside", known, [&] {
            return verb + " \u201C" + target + "\u201D after a `cd` into a folder that can't be determined";
        });
    }

    bool everything = false;
    if (hasGlob(text)) {
        const auto parts = Text::split(text, "/");
        if (takesWholeFolder(parts)) {
            const size_t lastSlash = text.rfind('/');
            text = lastSlash == std::string::npos ? "" : text.substr(0, lastSlash);
            if (text.empty()) text = target.starts_with("/") ? "/" : ".";
            everything = true;
        }
    }

    const bool plain = namesItsLastPart(text);
    std::string path;
    return resolvedTargetHit(
        target, recursive, matching, everything, verb, context, known,
        [&]() -> const std::string& {
            const std::string normalized =
                context.cwdBase
                    ? Paths::normalize(text, *context.cwdBase)
                    : Paths::normalize(text, context.cwd ? std::optional<std::string_view>(*context.cwd) : std::nullopt);
            // A link the line made is not on disk yet: what goes through it goes where it
            // leads. A path that names the link itself deletes only the link.
            const bool keepLast = plain && !everything;
            std::optional<std::string> linked;
            if (context.madeLinks && !context.madeLinks->empty()) {
                const std::string folder = keepLast ? Paths::deletingLastComponent(normalized) : normalized;
                if (auto led = throughMadeLinks(folder, *context.madeLinks))
                    linked = keepLast ? Paths::join(*led, Paths::lastComponent(normalized)) : std::move(*led);
            }
            path = Paths::resolve(linked ? *linked : normalized, keepLast);
            return path;
        },
        [] { return true; });
}

}  // namespace

std::optional<std::string> throughMadeLinks(std::string_view path,
                                            const std::vector<std::pair<std::string, std::string>>& links) {
    std::optional<std::string> led;
    // A link can lead through another; each is followed at most once.
    for (size_t hops = 0; hops < links.size(); ++hops) {
        const std::string_view current = led ? std::string_view(*led) : path;
        auto through = [&](const std::pair<std::string, std::string>& link) {
            const std::string& name = link.first;
            return current.starts_with(name) && (current.size() == name.size() || current[name.size()] == '/');
        };
        auto link = std::find_if(links.rbegin(), links.rend(), through);
        if (link == links.rend()) break;
        led = link->second + std::string(current.substr(link->first.size()));
    }
    return led;
}

std::optional<Hit> deletionHit(const std::string& target, bool recursive, DeleteScope scope, const std::string& verb,
                               const DeleteContext& context) {
    return judgedDeletion(target, recursive, scope, verb, context, nullptr);
}

std::optional<Hit> pathDeletionHit(const std::string& path, const std::string& verb, const DeleteContext& context) {
    if (path.empty()) return std::nullopt;
    const std::string normalized =
        Paths::normalize(path, context.cwd ? std::optional<std::string_view>(*context.cwd) : std::nullopt);
    // A folder goes with everything in it.
    const bool recursive = platform::queryIsFolder(normalized);
    return resolvedDeletionHit(Paths::resolve(normalized, namesItsLastPart(path)), recursive, false, false, verb,
                               context, nullptr);
}

namespace {

// deletionHit, then the uncheckable hit when the target's links went unlooked-up.
void addDeletionHits(CommandHits& hits, const std::string& target, bool recursive, DeleteScope scope,
                     const std::string& verb, const DeleteContext& context) {
    const int64_t unansweredBefore = platform::unansweredQueries();
    if (auto hit = judgedDeletion(target, recursive, scope, verb, context, &hits)) hits.add(std::move(*hit));
    if (platform::unansweredQueries() != unansweredBefore)
        hits.add(hitOf("brask.oversize", &hits,
                       [&] { return uncheckable(unlookedUpDetail("\u201C" + target + "\u201D")).reason; }));
}

}  // namespace

namespace {

// The words of a deleting command: its targets (from `first` on) and whether it takes
// folders with everything in them.
struct DeleterWords {
    std::vector<const std::string*> operands;
    size_t first = 0;
    bool wholesale = false;
    bool deletes = true;  // false for a gio that neither trashes nor removes
};

DeleterWords deleterWords(const ShellCommand& command) {
    const std::string_view name = command.program();
    // The words are looked at where they stand: a line can give one command twenty thousand.
    auto isFlag = [](const std::string& word) { return word.size() > 1 && word.front() == '-'; };
    DeleterWords words;
    bool recursive = false;
    for (size_t k = 1; k < command.argv.size(); ++k) {
        const std::string& word = command.argv[k];
        if (!isFlag(word)) {
            words.operands.push_back(&word);
            continue;
        }
        if (word == "--recursive" || word.starts_with("--recursive=") ||
            (!word.starts_with("--") && word.find_first_of("rR", 1) != std::string::npos))
            recursive = true;
    }
    const auto& operands = words.operands;
    words.wholesale = recursive || name == "trash" || name == "trash-put" ||
                      (name == "gio" && !operands.empty() && *operands[0] == "trash");
    if (name == "gio") {
        words.deletes = !operands.empty() && (*operands[0] == "trash" || *operands[0] == "remove");
        words.first = 1;
    }
    return words;
}

// The targets of the command. Under another program that fills some in when it runs it
// (`filled`), those that hold xargsItem are passed over: what that program gives can't be
// known, while the written ones are deleted whatever it gives.
void addTargetHits(CommandHits& hits, const DeleterWords& words, const DeleteContext& context, bool filled) {
    const std::string verb = "deletes";  // made once: a command can name thousands of targets
    for (size_t k = words.first; k < words.operands.size(); ++k)
        if (!filled || words.operands[k]->find(xargsItem) == std::string::npos)
            addDeletionHits(hits, *words.operands[k], words.wholesale, DeleteScope::whole, verb, context);
}

// The commands find's -exec, -execdir, -ok and -okdir run, their wrappers peeled, with the
// "{}" that find fills in standing as xargsItem.
std::vector<ShellCommand> findRuns(const std::vector<std::string>& args) {
    std::vector<ShellCommand> runs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!contains(findExecActions(), args[i])) continue;
        ShellCommand run;
        for (++i; i < args.size() && args[i] != ";" && args[i] != "+"; ++i) {
            std::string word = args[i];
            for (size_t at = word.find("{}"); at != std::string::npos; at = word.find("{}", at + xargsItem.size()))
                word.replace(at, 2, xargsItem);
            run.argv.push_back(std::move(word));
        }
        ShellLexer::strip(run);
        if (!run.argv.empty()) runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace

std::vector<Hit> rmHits(const ShellCommand& command, const DeleteContext& context, const ShellCommand* firstFind) {
    const DeleterWords words = deleterWords(command);
    if (!words.deletes) return {};

    if (command.viaXargs) {
        std::vector<Hit> read;
        if (firstFind)
            read = findHits(*firstFind, context, true);
        else if (words.wholesale)
            read = {{"cmd.rm-outside",
                     "recursively deletes paths it reads from the previous command (xargs), which can't be checked in advance"}};
        // What xargs reads can't be known, but the paths written on the command are deleted
        // as surely as without it: «… | xargs rm -rf /» deletes / whatever it reads.
        CommandHits written;
        addTargetHits(written, words, context, true);
        for (auto& hit : written.take()) read.push_back(std::move(hit));
        return read;
    }

    CommandHits hits;
    addTargetHits(hits, words, context, false);
    return hits.take();
}

std::vector<Hit> findHits(const ShellCommand& command, const DeleteContext& context, bool forceDelete) {
    const auto args = command.args();
    bool deletes = forceDelete || contains(args, "-delete");
    // A deleter find runs, also under a wrapper («-exec sudo rm»), deletes what find selects
    // and the targets written on its command besides «{}».
    CommandHits written;
    for (const ShellCommand& run : findRuns(args)) {
        if (!isDeleter(run.program())) continue;
        const DeleterWords words = deleterWords(run);
        if (!words.deletes) continue;
        deletes = true;
        addTargetHits(written, words, context, true);
    }
    if (!deletes) return {};

    std::vector<std::string> starts;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (contains(findLeadingOptions(), arg)) continue;
        if (arg == "-f" && i + 1 < args.size()) {
            starts.push_back(args[++i]);
            continue;
        }
        if (arg.starts_with("-") || arg == "(" || arg == "!") break;
        starts.push_back(arg);
    }
    if (starts.empty()) starts.push_back(".");

    const bool filtered = std::any_of(args.begin(), args.end(),
                                      [](const std::string& arg) { return contains(findFilterPredicates(), arg); });
    const DeleteScope scope = filtered ? DeleteScope::matching : DeleteScope::whole;
    CommandHits hits;
    for (const auto& start : starts) addDeletionHits(hits, start, true, scope, "deletes", context);
    std::vector<Hit> all = hits.take();
    for (auto& hit : written.take()) all.push_back(std::move(hit));
    return all;
}

std::vector<Hit> rsyncDeleteHits(const ShellCommand& command, const DeleteContext& context) {
    const auto flags = command.flags();
    if (std::none_of(flags.begin(), flags.end(), [](const std::string& flag) { return flag.starts_with("--del"); }))
        return {};
    const auto operands = command.operands();
    if (operands.size() < 2) return {};
    std::string destination = operands.back();
    const bool local = destination.find(':') == std::string::npos || destination.starts_with(":") ||
                       destination.starts_with("/") || destination.starts_with(".");
    if (!local) return {};
    if (!destination.ends_with("/")) destination += "/";
    CommandHits hits;
    addDeletionHits(hits, destination, true, DeleteScope::whole, "syncs over (deleting extra files in)", context);
    return hits.take();
}

}  // namespace brask::RuleEngine
