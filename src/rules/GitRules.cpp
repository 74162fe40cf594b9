#include "rules/GitRules.h"

#include <algorithm>

#include "model/ActionEvent.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Platform.h"
#include "shell/ShellCommand.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

// The long options of the subcommands judged here, as git lists them. git takes a prefix of
// one that no other shares for the whole option («git push --force-w»). One that several share
// («--forc»: force, force-with-lease, force-if-includes) is refused by today's git, but which
// options share it depends on the git installed, so it is judged as each of them.
struct LongOptions {
    std::string_view subcommand;
    std::vector<std::string_view> names;
};
const std::vector<LongOptions>& longOptions() {
    static const std::vector<LongOptions> table{
        {"push", {"verbose", "quiet", "repo", "all", "branches", "mirror", "delete", "tags", "dry-run", "porcelain",
                  "force", "force-with-lease", "force-if-includes", "recurse-submodules", "thin", "receive-pack",
                  "exec", "set-upstream", "progress", "prune", "no-verify", "verify", "follow-tags", "signed",
                  "atomic", "push-option", "ipv4", "ipv6"}},
        {"reset", {"quiet", "no-refresh", "refresh", "mixed", "soft", "hard", "merge", "keep", "recurse-submodules",
                   "patch", "intent-to-add", "pathspec-from-file", "pathspec-file-nul"}},
        {"clean", {"quiet", "dry-run", "force", "interactive", "exclude"}},
    };
    return table;
}

// Whether a written long option ("--forc", without "--" and "=value") may stand for `name`:
// it names it exactly, or names no option exactly and begins it.
bool mayStandFor(std::string_view written, std::string_view subcommand, std::string_view name) {
    if (written == name) return true;
    const auto& table = longOptions();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const LongOptions& options) { return options.subcommand == subcommand; });
    if (row == table.end() || written.empty() || !name.starts_with(written)) return false;
    return std::find(row->names.begin(), row->names.end(), written) == row->names.end();
}

// A git subcommand's own arguments, sorted the way ShellCommand sorts a command's.
struct SubArgs {
    std::string_view subcommand;
    std::vector<std::string> flags;
    std::vector<std::string> operands;

    SubArgs(std::string_view subcommand, std::vector<std::string>::const_iterator first,
            std::vector<std::string>::const_iterator last)
        : subcommand(subcommand) {
        for (auto it = first; it != last; ++it) {
            const std::string& word = *it;
            if (word.size() > 1 && word[0] == '-') flags.push_back(word);
            else operands.push_back(word);
        }
    }

    bool hasLong(std::string_view name) const {
        for (const auto& flag : flags) {
            if (!flag.starts_with("--")) continue;
            const std::string_view written = std::string_view(flag).substr(2, flag.find('=') - 2);
            if (mayStandFor(written, subcommand, name)) return true;
        }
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
// without one leading "+". "HEAD" and "@" stand for the branch checked out (`current`).
bool refspecTargetsProtected(const std::string& refspec, const std::optional<std::string>& current) {
    std::string destination;
    size_t start = 0;
    while (start <= refspec.size()) {
        size_t end = refspec.find(':', start);
        if (end == std::string::npos) end = refspec.size();
        if (end > start) destination = refspec.substr(start, end - start);
        start = end + 1;
    }
    if (!destination.empty() && destination[0] == '+') destination.erase(0, 1);
    if (destination == "HEAD" || destination == "@") return current && isProtectedBranch(*current);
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
        // Read once, and only for a refspec that names it.
        std::optional<std::optional<std::string>> current;
        auto branch = [&]() -> const std::optional<std::string>& {
            if (!current) current = currentBranch(folder);
            return *current;
        };
        for (size_t i = 1; i < push.operands.size(); ++i) {
            const std::string& refspec = push.operands[i];
            if (refspec.empty()) continue;
            const bool namesHead = refspec.find("HEAD") != std::string::npos || refspec.find('@') != std::string::npos;
            if (refspecTargetsProtected(refspec, namesHead ? branch() : std::nullopt)) toProtected = true;
        }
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

namespace {

// Passes over git's own options before the subcommand, from `next` on: «-C DIR» moves the
// folder, «-c alias.NAME=VALUE» gives an alias. Returns the index of the subcommand.
size_t skipGlobalOptions(const std::vector<std::string>& words, size_t next, std::string& folder,
                         GitAliases& given) {
    while (next < words.size() && words[next].starts_with("-")) {
        const std::string& option = words[next++];
        if (option == "-C" && next < words.size()) {
            folder = Paths::normalize(words[next++], folder);
        } else if (option == "-c" && next < words.size()) {
            const std::string& setting = words[next++];
            const size_t equals = setting.find('=');
            const std::string key = Text::asciiLowercased(std::string_view(setting).substr(0, equals));
            if (key.starts_with("alias.") && equals != std::string::npos)
                given[key.substr(6)] = setting.substr(equals + 1);
        }
    }
    return next;
}

// The words an alias stands for; nothing for a name that is none, or an alias that runs a
// shell command ("!…", whose script is judged where it is given).
std::optional<std::vector<std::string>> aliasWords(std::string_view name, const GitAliases& given,
                                                   const GitAliases* aliases) {
    const std::string key = Text::asciiLowercased(name);
    auto found = given.find(key);
    if (found == given.end()) {
        if (!aliases) return std::nullopt;
        found = aliases->find(key);
        if (found == aliases->end()) return std::nullopt;
    }
    if (found->second.starts_with("!")) return std::nullopt;
    std::vector<std::string> nested;
    std::vector<ShellLexer::Token> tokens = ShellLexer::tokenize(found->second, nested);
    std::vector<std::string> words;
    for (auto& token : tokens) {
        if (!token.isWord()) return std::nullopt;
        words.push_back(std::move(token.text));
    }
    return words;
}

std::vector<Hit> subcommandHits(std::string_view subcommand, std::vector<std::string>::const_iterator first,
                                std::vector<std::string>::const_iterator last, const std::string& folder) {
    const SubArgs sub(subcommand, first, last);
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

bool isJudged(std::string_view subcommand) {
    return subcommand == "push" || subcommand == "reset" || subcommand == "clean";
}

// git gives up on an alias that leads to itself; this bounds the aliases of aliases followed.
constexpr int kMaxAliasSteps = 16;

}  // namespace

std::vector<Hit> gitHits(const ShellCommand& command, const ActionEvent& event, const GitAliases* aliases) {
    // The arguments are read in place: "git add" may name thousands of files.
    const auto& argv = command.argv;
    std::string folder = event.cwd;
    GitAliases given;
    size_t next = skipGlobalOptions(argv, 1, folder, given);
    if (next >= argv.size()) return {};
    if (isJudged(argv[next])) return subcommandHits(argv[next], argv.begin() + static_cast<std::ptrdiff_t>(next + 1), argv.end(), folder);
    if (given.empty() && (!aliases || aliases->empty())) return {};
    // git runs an alias as the words it stands for, followed by the rest of the command
    // (and ignores one named after a command of its own).
    std::vector<std::string> words(argv.begin() + static_cast<std::ptrdiff_t>(next), argv.end());
    for (int step = 0; step < kMaxAliasSteps; ++step) {
        auto expansion = aliasWords(words.front(), given, aliases);
        if (!expansion) return {};
        expansion->insert(expansion->end(), words.begin() + 1, words.end());
        words = std::move(*expansion);
        next = skipGlobalOptions(words, 0, folder, given);
        if (next >= words.size()) return {};
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(next));
        if (isJudged(words.front())) return subcommandHits(words.front(), words.begin() + 1, words.end(), folder);
    }
    return {};
}

void recordGitAlias(const ShellCommand& command, GitAliases& aliases) {
    const auto& argv = command.argv;
    std::string folder;
    GitAliases given;
    size_t next = skipGlobalOptions(argv, 1, folder, given);
    if (next >= argv.size() || argv[next] != "config") return;
    std::vector<std::string_view> operands;
    bool unset = false;
    for (size_t k = next + 1; k < argv.size(); ++k) {
        const std::string& word = argv[k];
        if (word == "-f" || word == "--file" || word == "--blob" || word == "--type" || word == "--default" ||
            word == "--comment") {
            ++k;
        } else if (word == "--unset" || word == "--unset-all") {
            unset = true;
        } else if (!word.starts_with("-")) {
            operands.push_back(word);
        }
    }
    // «git config set NAME VALUE», «git config unset NAME»: the verbs of newer git.
    if (!operands.empty() && (operands.front() == "set" || operands.front() == "unset")) {
        unset = unset || operands.front() == "unset";
        operands.erase(operands.begin());
    }
    if (operands.empty()) return;
    const std::string key = Text::asciiLowercased(operands.front());
    if (!key.starts_with("alias.")) return;
    if (unset) aliases.erase(key.substr(6));
    else if (operands.size() >= 2) aliases[key.substr(6)] = std::string(operands[1]);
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
