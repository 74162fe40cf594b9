#include "rules/DeleteRules.h"

#include <algorithm>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "rules/Expansion.h"
#include "shell/ShellCommand.h"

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

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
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
        std::vector<std::string> all = tempRoots();
        for (const auto& root : tempRoots()) {
            std::string resolved = Paths::resolve(root, false);
            if (!contains(all, resolved)) all.push_back(resolved);
        }
        return all;
    }();
    return roots;
}

bool isCriticalTarget(const std::string& path) {
    const std::string home = Paths::home();
    if (path == "/" || path == home) return true;
    if (contains(tempRoots(), path)) return true;
    const auto parts = components(path);
    if (parts.size() <= 1) return true;
    if (parts.size() == 2 && contains(systemFolders(), parts[0]) && !isBelow(path, home)) {
        bool temporary = std::any_of(tempRoots().begin(), tempRoots().end(),
                                     [&](const std::string& root) { return path == root || isBelow(path, root); });
        if (!temporary) return true;
    }
    if (isBelow(path, home)) {
        const auto rest = components(std::string_view(path).substr(home == "/" ? 1 : home.size() + 1));
        if (rest.size() < 2 || (rest.size() == 2 && rest[0] == "Library")) return true;
    }
    return false;
}

std::optional<Hit> deletionHit(const std::string& target, bool recursive, DeleteScope scope, const std::string& verb,
                               const DeleteContext& context) {
    const bool matching = scope == DeleteScope::matching;
    const Expanded expanded = expand(target, context.vars, context.cwd, context.budget);
    if (!expanded.complete) {
        if (!recursive) return std::nullopt;
        return Hit{"cmd.rm-outside", verb + " \u201C" + target + "\u201D, a path built from " +
                                         Text::joined(expanded.unknowns, ", ") +
                                         " that can't be checked before it runs"};
    }
    std::string text = expanded.text;
    if (text.empty()) return std::nullopt;
    if (!text.starts_with("/") && !text.starts_with("~") && !context.cwd) {
        if (!recursive) return std::nullopt;
        return Hit{"cmd.rm-outside",
                   verb + " \u201C" + target + "\u201D after a `cd` into a folder that can't be determined"};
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

    const bool plain = !(text.ends_with("/") || text == "." || text == ".." || text.ends_with("/.") ||
                         text.ends_with("/.."));
    const std::string path =
        Paths::resolve(Paths::normalize(text, context.cwd ? std::optional<std::string_view>(*context.cwd)
                                                          : std::nullopt),
                       plain && !everything);
    const std::string home = Paths::home();
    const std::string shownPath = path == home ? path + " (your home folder)" : path;
    const std::string shownTarget = everything ? "everything in " + shownPath : shownPath;

    if (isCriticalTarget(path)) {
        if (matching) return Hit{"cmd.rm-outside", verb + " matching files anywhere under " + shownPath};
        return Hit{"cmd.rm-critical", verb + " " + shownTarget};
    }

    if (recursive || everything) {
        if (path.ends_with("/.git")) {
            if (matching) return std::nullopt;
            return Hit{"cmd.rm-critical", verb + " the git history at " + path};
        }
        std::optional<std::string> holds;
        if (isBelow(context.eventCwd, path)) holds = context.eventCwd;
        else if (isBelow(context.eventProject, path)) holds = context.eventProject;
        if (holds) {
            if (matching)
                return Hit{"cmd.rm-outside", verb + " matching files under " + path + ", which contains the current project"};
            return Hit{"cmd.rm-critical",
                       verb + " " + shownTarget + ", which contains the current project (" + *holds + ")"};
        }
        if (!matching && (path == context.eventProject ||
                          (path == context.eventCwd && !isBelow(context.eventCwd, context.eventProject)))) {
            return Hit{"cmd.rm-project",
                       verb + " " + (everything ? "everything in" : "the whole") + " project folder " + path};
        }
    }

    for (const auto* root : {&context.eventProject, &context.eventCwd}) {
        if (*root == "/" || *root == home || root->empty()) continue;
        if (path == *root || isBelow(path, *root)) return std::nullopt;
    }
    if (!isBelow(path, home)) {
        for (const auto& temp : tempRootsResolved())
            if (isBelow(path, temp)) return std::nullopt;
    }
    if (matching) return Hit{"cmd.rm-outside", verb + " matching files under " + path + ", outside the project"};
    return Hit{"cmd.rm-outside", std::string(recursive ? "recursively " : "") + verb + " " + shownTarget +
                                     ", outside the project"};
}

std::vector<Hit> rmHits(const ShellCommand& command, const DeleteContext& context, const ShellCommand* firstFind) {
    const std::string name = command.name();
    const auto flags = command.flags();
    const auto operands = command.operands();
    const bool recursive = std::any_of(flags.begin(), flags.end(), [](const std::string& flag) {
        if (flag == "--recursive" || flag.starts_with("--recursive=")) return true;
        return !flag.starts_with("--") && flag.find_first_of("rR", 1) != std::string::npos;
    });
    const bool wholesale = recursive || name == "trash" || name == "trash-put" ||
                           (name == "gio" && !operands.empty() && operands[0] == "trash");

    std::vector<std::string> targets = operands;
    if (name == "gio") {
        if (operands.empty() || (operands[0] != "trash" && operands[0] != "remove")) return {};
        targets.erase(targets.begin());
    }

    if (command.viaXargs) {
        if (firstFind) return findHits(*firstFind, context, true);
        if (wholesale)
            return {{"cmd.rm-outside",
                     "recursively deletes paths it reads from the previous command (xargs), which can't be checked in advance"}};
        return {};
    }

    std::vector<Hit> hits;
    for (const auto& target : targets)
        if (auto hit = deletionHit(target, wholesale, DeleteScope::whole, "deletes", context)) hits.push_back(*hit);
    return hits;
}

std::vector<Hit> findHits(const ShellCommand& command, const DeleteContext& context, bool forceDelete) {
    const auto args = command.args();
    bool deletes = forceDelete || contains(args, "-delete");
    for (size_t i = 0; !deletes && i + 1 < args.size(); ++i)
        if (contains(findExecActions(), args[i]) && isDeleter(Paths::lastComponent(args[i + 1]))) deletes = true;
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
    std::vector<Hit> hits;
    for (const auto& start : starts)
        if (auto hit = deletionHit(start, true, scope, "deletes", context)) hits.push_back(*hit);
    return hits;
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
    if (auto hit = deletionHit(destination, true, DeleteScope::whole, "syncs over (deleting extra files in)", context))
        return {*hit};
    return {};
}

}  // namespace brask::RuleEngine
