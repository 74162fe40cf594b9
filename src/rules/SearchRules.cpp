// Searches that go looking for secrets. Only folder listings are read, one level deep and
// for a bounded number of entries, so a search over a huge tree costs one listing per path.

#include "rules/SearchRules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "model/ActionEvent.h"
#include "model/Paths.h"
#include "model/Regex.h"
#include "platform/FileQueryCache.h"
#include "rules/SecretPaths.h"
#include "shell/ShellCommand.h"

namespace brask::RuleEngine {
namespace {

// At most this many entries of one folder are read by folderHasSecret; a secret file listed after
// them is not seen there.
constexpr size_t listingLimit = 2000;

constexpr std::array<std::string_view, 4> grepTools{"grep", "egrep", "fgrep", "ggrep"};
constexpr std::array<std::string_view, 5> treeSearchTools{"rg", "ag", "ack", "pt", "ugrep"};
// Options whose glob follows '=' in the same word, as in --include=*.pem; the prefix is cut off
// and the rest is the glob.
constexpr std::array<std::string_view, 3> joinedGlobOptions{"--include=", "--glob=", "--iglob="};
// Options whose glob is the next argument, as in -g '*.env'.
constexpr std::array<std::string_view, 4> separateGlobOptions{"--include", "-g", "--glob", "--iglob"};

template <size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& table) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

// A glob whose matches can be secret files, judged by the pattern alone.
bool globReachesSecret(const std::string& glob, const std::string& asPath) {
    // Two tests are tried: the pattern against sample secret names, and the pattern taken
    // literally as the last part of a path. searchHits passes '/x/' + glob, so a bare '.env'
    // classifies as a file in some folder.
    return SecretPaths::globCouldMatchSecret(glob) || SecretPaths::classify(asPath).has_value();
}

// The include glob an argument gives, looking at the argument after it when needed.
std::optional<std::string> includeGlob(const std::vector<std::string>& args, size_t index) {
    // Example: for args {"-g", "*.env"}, index 0 gives "*.env" and index 1 gives nullopt. A
    // separate option that is the last argument gives no glob.
    const std::string& word = args[index];
    for (std::string_view prefix : joinedGlobOptions) {
        if (word.starts_with(prefix)) return word.substr(prefix.size());
    }
    if (isOneOf(word, separateGlobOptions) && index + 1 < args.size()) return args[index + 1];
    return std::nullopt;
}

// Any word not starting with "--" counts as a short-flag cluster, so '-rn' is one flag holding
// both 'r' and 'n'.
bool isSingleDash(const std::string& flag) { return !flag.starts_with("--"); }

bool singleDashHolds(const std::string& flag, char letter) {
    // The search starts at index 1 to skip the leading dash.
    return isSingleDash(flag) && flag.find(letter, 1) != std::string::npos;
}

bool isLongFlag(const std::string& flag, std::string_view name) {
    // '--recursive' and '--recursive=x' match, but '--recursiveX' does not.
    return flag == name || (flag.starts_with(name) && flag.size() > name.size() && flag[name.size()] == '=');
}

bool grepIsRecursive(const ShellCommand& command) {
    for (const std::string& flag : command.flags()) {
        if (isLongFlag(flag, "--recursive") || isLongFlag(flag, "--dereference-recursive")) return true;
        if (singleDashHolds(flag, 'r') || singleDashHolds(flag, 'R')) return true;
    }
    return false;
}

bool treeSearchSeesHidden(const ShellCommand& command) {
    for (const std::string& flag : command.flags()) {
        // Any flag starting with '-u' counts, so '-uu' and '-uuu' count as well.
        if (flag == "--hidden" || flag == "-." || flag == "--unrestricted" || flag.starts_with("-u")) return true;
    }
    return false;
}

struct PatternAndPaths {
    std::string pattern;
    std::vector<std::string> paths;
};

// A -e or --regexp gives the pattern and leaves every operand as a path; otherwise the first
// operand is the pattern and the rest are paths. For `grep -r token src lib` the pattern is
// 'token' and the paths are {src, lib}. Only the first -e is used, and one with nothing after it
// is ignored. With no -e and no operands there is no pattern.
std::optional<PatternAndPaths> patternAndPaths(const ShellCommand& command) {
    const std::vector<std::string> args = command.args();
    std::vector<std::string> operands = command.operands();
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-e" || args[i] == "--regexp") return PatternAndPaths{args[i + 1], std::move(operands)};
    }
    if (operands.empty()) return std::nullopt;
    std::string pattern = operands.front();
    operands.erase(operands.begin());
    return PatternAndPaths{std::move(pattern), std::move(operands)};
}

std::string folderReason(const std::string& path, const std::string& pattern) {
    return "searches " + Paths::tildify(path) + " for \u201c" + pattern + "\u201d, and that folder holds secret files";
}

// Words that searches for secrets use: compiled once, matched case-insensitively anywhere.
// The PEM header and the cloud access key prefix match in any letter case too.
const std::optional<Regex>& secretSearchPattern() {
    // Compiled once in a static. If compilation fails the optional stays empty and looksForSecrets
    // answers false for every pattern.
    static const std::optional<Regex> expression = Regex::compile(
        "(?i)secret|token|passw|api[_-]?key|access[_-]?key|private[_-]?key|BEGIN [A-Z ]*PRIVATE|AKIA|credential");
    return expression;
}

bool looksForSecrets(std::string_view pattern) {
    const std::optional<Regex>& expression = secretSearchPattern();
    // Only a definite match counts; any other outcome is taken as no.
    return expression && expression->search(pattern) == Regex::Outcome::matched;
}

}  // namespace

bool folderHasSecret(const std::string& path, bool includeHidden) {
    // Worked out once per folder for the call, through the call's bounded file questions: a
    // line can search the same big folder thousands of times.
    platform::FileQueryCache* queries = platform::FileQueryCache::active();
    // Whether hidden names count is part of the key, because a folder may hold a secret only under
    // a hidden name: '+/repo' and '-/repo' are remembered apart.
    const std::string key = (includeHidden ? "+" : "-") + path;
    using Memo = platform::FileQueryCache::Memo;
    if (queries) {
        // A remembered yes is stored as an empty string and a no as nullopt, so has_value() is the
        // answer.
        if (auto known = queries->remembered(Memo::folderSecrets, key)) return known->has_value();
    }
    // The unanswered count is taken before and after, so the memo records whether every file
    // question was answered while this answer was worked out.
    const int64_t unansweredBefore = platform::unansweredQueries();
    const bool holds = [&] {
        // A path that does not exist holds nothing, and a plain file counts only when it is itself
        // a secret.
        if (!platform::queryExists(path)) return false;
        if (!platform::queryIsFolder(path)) return SecretPaths::classify(path).has_value();
        // '/' takes no extra slash, so its children are '/name' and not '//name'.
        const std::string prefix = path == "/" ? "/" : path + "/";
        // A made-up child 'x' tests whether the folder makes every name in it secret, as any file
        // under '.ssh' is. This is settled before any listing is read.
        if (SecretPaths::classify(prefix + "x")) return true;
        for (const std::string& name : platform::queryListing(path, listingLimit)) {
            if (name.starts_with(".") && !includeHidden) continue;
            if (SecretPaths::classify(prefix + name)) return true;
        }
        return false;
    }();
    if (queries)
        queries->remember(Memo::folderSecrets, key, holds ? std::optional<std::string>("") : std::nullopt,
                          platform::unansweredQueries() == unansweredBefore);
    return holds;
}

std::vector<Hit> searchHits(const ShellCommand& command, const std::string& folder) {
    const std::string_view name = command.program();
    const bool grepFamily = isOneOf(name, grepTools);
    if (!grepFamily && !isOneOf(name, treeSearchTools)) return {};

    std::vector<Hit> hits;
    const std::vector<std::string> args = command.args();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> glob = includeGlob(args, i);
        if (!glob || glob->starts_with("!")) continue;
        if (globReachesSecret(*glob, "/x/" + *glob)) {
            hits.push_back({"secret.search",
                            "searches inside files matching \u201c" + *glob + "\u201d, which can be secret files"});
        }
    }

    // A grep that is not recursive keeps only the glob hits; the folder check below covers
    // recursive greps and the tree tools.
    if (grepFamily && !grepIsRecursive(command)) return hits;
    std::optional<PatternAndPaths> search = patternAndPaths(command);
    if (!search || !looksForSecrets(search->pattern)) return hits;

    // The grep family is taken to see hidden names, and the tree tools only with a flag that shows
    // them.
    const bool includeHidden = grepFamily || treeSearchSeesHidden(command);
    // No path means the folder the line runs in.
    if (search->paths.empty()) search->paths.push_back(".");
    for (const std::string& path : search->paths) {
        const std::string normalized = Paths::normalize(path, folder);
        if (folderHasSecret(normalized, includeHidden)) {
            hits.push_back({"secret.search", folderReason(normalized, search->pattern)});
            // One folder hit is enough for the line, so the first folder holding a secret ends the
            // loop.
            break;
        }
    }
    return hits;
}

std::vector<Hit> toolSearchHits(const ActionEvent& event) {
    std::vector<Hit> hits;
    if (event.globs) {
        for (const std::string& glob : *event.globs) {
            if (glob.starts_with("!")) continue;
            // Here the glob is normalized against the call's folder, and that path form is what
            // gets classified.
            if (globReachesSecret(glob, Paths::normalize(glob, event.cwd))) {
                hits.push_back(
                    {"secret.search", "looks for files matching \u201c" + glob + "\u201d, which can be secret files"});
            }
        }
    }
    if (!event.searchPattern || !looksForSecrets(*event.searchPattern)) return hits;
    // A search that names no path looks in the call's folder.
    const std::vector<std::string> paths = event.paths.empty() ? std::vector<std::string>{event.cwd} : event.paths;
    for (const std::string& path : paths) {
        const std::string normalized = Paths::normalize(path, event.cwd);
        // The agents' own tools are judged as seeing hidden names.
        if (folderHasSecret(normalized, true)) {
            hits.push_back({"secret.search", folderReason(normalized, *event.searchPattern)});
            break;
        }
    }
    return hits;
}

}  // namespace brask::RuleEngine
