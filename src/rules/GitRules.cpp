#include "rules/GitRules.h"


#include "model/ActionEvent.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {
namespace {

// A git subcommand's own arguments, sorted the way ShellCommand sorts a command's.
struct SubArgs {
    std::vector<std::string> flags;
    std::vector<std::string> operands;

    SubArgs(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
        // A plain loop: clang's fuzzing build cannot compile this library's ranges.
        for (; first != last; ++first) {
            if (first->size() > 1 && (*first)[0] == '-') flags.push_back(*first);
            else operands.push_back(*first);
        }
    }

    bool hasLong(std::string_view name) const {
        const std::string exact = "--" + std::string(name);
        for (const auto& flag : flags)
            if (flag == exact || flag.starts_with(exact + "=")) return true;
        return false;
    }

    bool hasShort(char letter) const {
        for (const auto& flag : flags)
            if (!flag.starts_with("--") && flag.find(letter, 1) != std::string::npos) return true;
        return false;
    }
};

bool isProtectedBranch(std::string_view name) { return name == "main" || name == "master"; }

std::string withoutAll(std::string text, std::string_view piece) {
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

// The destination branch of a refspec: the last non-empty piece between ":" separators,
// without one leading "+".
bool refspecTargetsProtected(const std::string& refspec) {
    std::string destination;
    size_t start = 0;
    while (start <= refspec.size()) {
        size_t end = refspec.find(':', start);
        if (end == std::string::npos) end = refspec.size();
        if (end > start) destination = refspec.substr(start, end - start);
        start = end + 1;
    }
    if (!destination.empty() && destination[0] == '+') destination.erase(0, 1);
    return isProtectedBranch(destination) || isProtectedBranch(withoutAll(destination, "refs/heads/"));
}

std::vector<Hit> pushHits(const SubArgs& push, const std::string& folder) {
    std::vector<Hit> hits;
    bool force = push.hasLong("force") || push.hasShort('f') || push.hasLong("force-with-lease") ||
                 push.hasLong("mirror");
    for (const auto& operand : push.operands)
        if (operand.starts_with("+")) force = true;
    if (force) hits.push_back({"git.force-push", "force-pushes, which can overwrite history on the remote"});

    bool toProtected = false;
    if (push.operands.size() > 1) {
        for (size_t i = 1; i < push.operands.size(); ++i)
            if (!push.operands[i].empty() && refspecTargetsProtected(push.operands[i])) toProtected = true;
    } else if (auto branch = currentBranch(folder)) {
        toProtected = isProtectedBranch(*branch);
    }
    if (toProtected) hits.push_back({"git.push-main", "pushes directly to main/master"});
    return hits;
}

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// A HEAD or ".git" file is a line of text; anything far larger is not one, and reading a
// planted giant file would stall every hook call in the project.
constexpr uint64_t kMaxGitFileBytes = 64 * 1024;

std::optional<std::string> readText(const std::string& path) {
    auto bytes = platform::readSmallFile(path, kMaxGitFileBytes);
    if (!bytes || !Text::isValidUTF8(*bytes)) return std::nullopt;
    return std::string(Text::trimmed(*bytes, kWhiteSpace));
}

// The git folder of a repository root: ".git" itself, or the folder a ".git" file names
// (worktrees and submodules).
std::string gitFolder(const std::string& root) {
    std::string dotGit = Paths::join(root, ".git");
    auto status = platform::statPath(dotGit);
    if (!status || !status->isRegular) return dotGit;
    auto text = readText(dotGit);
    constexpr std::string_view prefix = "gitdir:";
    if (!text || !text->starts_with(prefix)) return dotGit;
    std::string target(Text::trimmed(std::string_view(*text).substr(prefix.size()), kWhiteSpace));
    if (target.empty()) return dotGit;
    return target[0] == '/' ? target : Paths::normalize(target, root);
}

std::string mountSource(const std::string& spec) {
    if (spec.find("source=") != std::string::npos || spec.find("src=") != std::string::npos) {
        size_t start = 0;
        while (start <= spec.size()) {
            size_t end = spec.find(',', start);
            if (end == std::string::npos) end = spec.size();
            std::string part = spec.substr(start, end - start);
            if (part.starts_with("source=") || part.starts_with("src=")) return part.substr(part.find('=') + 1);
            start = end + 1;
        }
        return {};
    }
    return spec.substr(0, spec.find(':'));
}

std::optional<std::string> describeMount(const std::string& source) {
    if (!source.starts_with("/") && !source.starts_with("~") && !source.starts_with("$HOME")) return std::nullopt;
    std::string path = Paths::normalize(source, "/");
    if (path == "/") return "the whole disk (/)";
    if (path == Paths::home()) return "your home folder";
    if (path == "/Users" || path == "/var/run/docker.sock" || path == "/private/var/run/docker.sock") return path;
    return std::nullopt;
}

}  // namespace

std::vector<Hit> gitHits(const ShellCommand& command, const ActionEvent& event) {
    // The arguments are read in place: "git add" may name thousands of files.
    const auto& argv = command.argv;
    size_t next = 1;
    std::string folder = event.cwd;
    while (next < argv.size() && argv[next].starts_with("-")) {
        const std::string& option = argv[next++];
        if (option == "-C" && next < argv.size()) {
            folder = Paths::normalize(argv[next++], folder);
        } else if (option == "-c" && next < argv.size()) {
            ++next;
        }
    }
    if (next >= argv.size()) return {};
    const std::string& subcommand = argv[next++];
    if (subcommand != "push" && subcommand != "reset" && subcommand != "clean") return {};
    const SubArgs sub(argv.begin() + static_cast<std::ptrdiff_t>(next), argv.end());

    if (subcommand == "push") return pushHits(sub, folder);
    if (subcommand == "reset" && sub.hasLong("hard"))
        return {{"git.reset-hard", "discards uncommitted changes (git reset --hard)"}};
    if (subcommand == "clean" && (sub.hasLong("force") || sub.hasShort('f'))) {
        for (const auto& flag : sub.flags)
            if (!flag.starts_with("--") && flag.find_first_of("dx", 1) != std::string::npos)
                return {{"git.clean", "deletes untracked files (git clean)"}};
    }
    return {};
}

std::optional<std::string> currentBranch(const std::string& folder) {
    auto head = readText(Paths::join(gitFolder(Paths::projectRoot(folder)), "HEAD"));
    constexpr std::string_view prefix = "ref: refs/heads/";
    if (!head || !head->starts_with(prefix)) return std::nullopt;
    return head->substr(prefix.size());
}

std::optional<std::string> dockerHostMount(const ShellCommand& command) {
    bool starts = false;
    for (const auto& operand : command.operands())
        if (operand == "run" || operand == "create") starts = true;
    if (!starts) return std::nullopt;

    const auto args = command.args();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::vector<std::string> specs;
        if ((arg == "-v" || arg == "--volume" || arg == "--mount") && i + 1 < args.size()) specs.push_back(args[i + 1]);
        if (arg.starts_with("--volume=") || arg.starts_with("--mount=")) specs.push_back(arg.substr(arg.find('=') + 1));
        if (arg.starts_with("-v") && !arg.starts_with("--") && arg.size() >= 3) specs.push_back(arg.substr(2));
        for (const auto& spec : specs)
            if (auto description = describeMount(mountSource(spec))) return description;
    }
    return std::nullopt;
}

}  // namespace brask::RuleEngine
