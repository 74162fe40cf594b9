#include "rules/RuleEngine.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "model/NameTable.h"
#include "model/Paths.h"
#include "model/Text.h"
#include "platform/FileQueryCache.h"
#include "platform/ProcessMemory.h"
#include "rules/CustomRules.h"
#include "rules/DeleteRules.h"
#include "rules/Expansion.h"
#include "rules/PathDetectors.h"
#include "rules/RuleCatalog.h"
#include "rules/SearchRules.h"
#include "rules/SecretPaths.h"
#include "rules/ShellRules.h"
#include "rules/StringSearch.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

bool isListingTool(const std::string& tool) {
    static constexpr auto names = nameTable("ls", "list_directory", "list_dir", "list_files");
    return names.contains(Text::lowercased(tool));
}

bool isSecretHit(const Hit& hit) { return hit.ruleId.starts_with("secret."); }

void append(std::vector<Hit>& hits, std::vector<Hit> more) {
    hits.insert(hits.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

RuleAction actionFor(const BuiltinRule& rule, const BraskSettings& settings) {
    auto it = settings.ruleOverrides.find(std::string(rule.id));
    RuleAction action = it != settings.ruleOverrides.end() ? it->second : rule.action(settings.preset);
    // What could not be checked goes to the user whatever the override says.
    if (rule.id == "brask.oversize") action = std::max(action, RuleAction::ask);
    return action;
}

RuleMatch matchOf(const BuiltinRule& rule, RuleAction action, std::string reason) {
    return {std::string(rule.id), std::string(rule.name), std::string(rawValue(rule.category)), rule.severity, action,
            std::move(reason)};
}

// The shell kind: the detail of the oversize match when the parsed line has too many
// words; otherwise the line's hits are appended.
std::optional<std::string> shellCallHits(const ActionEvent& event, const ParsedShell& parsed,
                                         std::vector<Hit>& hits) {
    if (parsed.allWords.size() > maxCommandWords)
        return "the command has " + std::to_string(parsed.allWords.size()) + " words, too many to check automatically";
    append(hits, shellHits(parsed, event));
    return std::nullopt;
}

// Read and search calls: the paths they name; a listing does not count as reading secrets.
void readCallHits(const ActionEvent& event, bool listing, std::vector<Hit>& hits) {
    for (const auto& path : event.paths) {
        auto found = resolvingPathHits(Paths::normalize(path, event.cwd), false, std::nullopt, true);
        if (listing) std::erase_if(found, isSecretHit);
        append(hits, std::move(found));
    }
}

// Wildcard patterns of one read call that are looked up on disk; past this many a pattern is
// judged as one that could match a secret file.
constexpr int kReadGlobBudget = 64;

// Brace lists and extended patterns ("+(a|b)" and its relatives), which the look-up on disk
// does not know.
bool hasBraceOrExtglob(std::string_view glob) {
    if (glob.find_first_of("{}") != std::string_view::npos) return true;
    for (size_t k = 1; k < glob.size(); ++k)
        if (glob[k] == '(' && std::string_view("+@!?*").find(glob[k - 1]) != std::string_view::npos) return true;
    return false;
}

// A read of the files glob patterns name: each pattern judged as a wildcard word of a line
// that reads, by the files it matches on disk and by what it could match. The agents match
// these patterns without regard to case and with names beginning with "." included, so the
// look-up on disk sees those names, and what the pattern could match is judged in lower case
// whatever the disk shows. What the disk cannot settle counts as a possible secret: a "**"
// reaching folders at any depth, brace lists and extended patterns, more matches than were
// looked at, and a folder that is not there as written.
void readGlobHits(const ActionEvent& event, std::vector<Hit>& hits) {
    if (!event.globs) return;
    int budget = kReadGlobBudget;
    bool leftOut = false;
    for (const auto& glob : *event.globs) {
        const std::string path = Paths::normalize(glob, event.cwd);
        if (hasBraceOrExtglob(glob)) {
            hits.push_back(patternCouldMatchSecretHit(glob));
            continue;
        }
        if (SecretPaths::globCouldMatchSecret(glob)) hits.push_back(patternCouldMatchSecretHit(glob));
        if (!hasGlob(glob)) {
            append(hits, resolvingPathHits(path, false, std::nullopt, true));
            continue;
        }
        bool overBudget = false;
        const bool deep = glob.find("**") != std::string::npos;
        std::optional<std::vector<std::string>> matches;
        bool complete = false;
        if (--budget >= 0) matches = diskGlob(path, 200, true, &complete, &overBudget);
        if (overBudget && !leftOut) {
            leftOut = true;
            hits.push_back(globsLeftOutHit(glob));
        }
        const bool spent = budget < 0 || overBudget;
        if (matches) appendMatchedPathHits(*matches, glob, false, std::nullopt, *SecretPaths::braskConfigLists(), hits);
        const bool unseen = spent || deep || !matches || !complete;
        if (spent || (unseen && SecretPaths::globCouldMatchAnySecret(glob))) hits.push_back(patternCouldMatchSecretHit(glob));
    }
}

void shellStartupHit(const std::string& path, std::vector<Hit>& hits) {
    if (SecretPaths::isShellStartup(path))
        hits.push_back({"system.shell-rc", "changes " + Paths::tildify(path) + ", which runs in every new terminal"});
}

// Cursor's own file deletion arrives as a write of the path it removes.
bool isToolDeletion(const ActionEvent& event) {
    return event.agent == Agent::cursor && event.kind == ActionKind::write && Text::lowercased(event.tool) == "delete";
}

// Each path a deleting tool removes, judged as `rm` judges its targets in the call's folder.
// The tool may be given a folder, which then goes with everything in it.
void toolDeletionHits(const ActionEvent& event, std::vector<Hit>& hits) {
    const std::optional<std::string> folder = event.cwd;
    const std::map<std::string, std::string> noVariables;
    const std::string resolvedFolder = Paths::resolve(event.cwd, false);
    const std::string resolvedProject = resolvedProjectFolder(event.project, event.cwd, resolvedFolder);
    const DeleteContext context{folder, noVariables, resolvedFolder, resolvedProject};
    for (const auto& path : event.paths)
        if (auto hit = pathDeletionHit(path, "deletes", context)) hits.push_back(std::move(*hit));
}

// The paths of a call that changes them: the secrets and settings written to, and the shell
// start-up files changed, directly or through a link.
void writtenPathHits(const ActionEvent& event, std::vector<Hit>& hits) {
    for (const auto& path : event.paths) {
        std::string normalized = Paths::normalize(path, event.cwd);
        append(hits, resolvingPathHits(normalized, true, std::nullopt, true));
        shellStartupHit(normalized, hits);
        if (auto target = Paths::symlinkTarget(normalized)) shellStartupHit(*target, hits);
    }
}

void writeCallHits(const ActionEvent& event, std::vector<Hit>& hits) {
    if (isToolDeletion(event)) toolDeletionHits(event, hits);
    writtenPathHits(event, hits);
    if (event.content && String::fastContains(*event.content, "disableAllHooks"))
        hits.push_back({"brask.tamper", "the change turns off agent hooks (disableAllHooks)"});
}

void webCallHits(const ActionEvent& event, std::vector<Hit>& hits) {
    for (const auto& path : event.paths)
        append(hits, resolvingPathHits(Paths::normalize(path, event.cwd), false, std::nullopt, true));
    if (!event.url) return;
    std::string url = Text::lowercased(*event.url);
    for (auto host : metadataHosts()) {
        if (!String::fastContains(url, host)) continue;
        hits.push_back({"secret.metadata", "fetches the cloud metadata service (" + std::string(host) +
                                               "), which hands out cloud credentials"});
        return;
    }
}

// The first hit of each built-in rule, through the preset and the user's overrides.
std::vector<RuleMatch> builtinMatches(const std::vector<Hit>& hits, const BraskSettings& settings) {
    std::vector<RuleMatch> matches;
    std::unordered_set<std::string> seen;
    for (const auto& hit : hits) {
        if (!seen.insert(hit.ruleId).second) continue;
        const BuiltinRule* rule = RuleCatalog::byId(hit.ruleId);
        if (!rule) continue;
        RuleAction action = actionFor(*rule, settings);
        if (action == RuleAction::off) continue;
        matches.push_back(matchOf(*rule, action, hit.reason));
    }
    return matches;
}

std::vector<RuleMatch> evaluateChecked(const ActionEvent& event, const BraskSettings& settings) {
    if (event.inputBytes && *event.inputBytes > maxInputBytes)
        return oversize("the request is " + std::to_string(*event.inputBytes / 1024) +
                            " KB, too large to check automatically",
                        settings);
    if (event.command && event.command->size() > maxCommandBytes)
        return oversize("the command is " + std::to_string(event.command->size() / 1024) +
                            " KB long, too long to check automatically",
                        settings);
    const bool listing = isListingTool(event.tool);

    std::vector<Hit> hits;
    if (event.tooDeep)
        hits.push_back(uncheckable("part of the request is nested more than " + std::to_string(JSONFile::kMaxDepth) +
                                   " levels deep, too deep to check automatically"));
    if (event.unfinished)
        hits.push_back(uncheckable("part of the request is unfinished or does not decode, so what it runs cannot be "
                                   "told from it"));
    // Parsed once for the built-in rules and the user's path globs.
    std::optional<ParsedShell> parsed;
    switch (event.kind) {
        case ActionKind::shell:
            if (event.command) {
                parsed = ShellLexer::parse(*event.command);
                if (auto detail = shellCallHits(event, *parsed, hits)) return oversize(*detail, settings);
            }
            break;
        case ActionKind::read:
            readCallHits(event, listing, hits);
            readGlobHits(event, hits);
            break;
        case ActionKind::search:
            readCallHits(event, listing, hits);
            append(hits, toolSearchHits(event));
            break;
        case ActionKind::write: writeCallHits(event, hits); break;
        case ActionKind::web: webCallHits(event, hits); break;
        case ActionKind::mcp:
            webCallHits(event, hits);
            if (event.mcpWrites) writtenPathHits(event, hits);
            break;
        case ActionKind::prompt:
        case ActionKind::session:
        case ActionKind::other: break;
    }

    // What went unchecked for want of file-system questions goes to the user.
    if (platform::unansweredQueries() > 0)
        hits.push_back(uncheckable("the call names too many paths to look them all up on disk"));
    std::vector<RuleMatch> matches = builtinMatches(hits, settings);
    for (auto& match : customMatches(event, settings.customRules, parsed ? &*parsed : nullptr))
        matches.push_back(std::move(match));
    std::stable_sort(matches.begin(), matches.end(), [](const RuleMatch& a, const RuleMatch& b) {
        if (a.action != b.action) return a.action > b.action;
        return a.severity > b.severity;
    });
    return matches;
}

}  // namespace

const std::vector<std::string_view>& metadataHosts() {
    // The instance metadata address several clouds share, a container platform's task
    // credentials address, one cloud's metadata host name, one cloud's IPv6 metadata
    // address and another cloud's address in the carrier-grade range.
    static const std::vector<std::string_view> hosts{"169.254.169.254", "169.254.170.2", "metadata.google.internal",
                                                     "fd00:ec2::254", "100.100.100.200"};
    return hosts;
}

std::vector<RuleMatch> oversize(std::string_view detail, const BraskSettings& settings) {
    const BuiltinRule* rule = RuleCatalog::byId("brask.oversize");
    if (!rule) return {};
    return {matchOf(*rule, actionFor(*rule, settings), uncheckable(std::string(detail)).reason)};
}

std::vector<RuleMatch> evaluate(const ActionEvent& event, const BraskSettings& settings) {
    try {
        // Every file-system question of the call goes through one cache with one budget.
        platform::FileQueryCache queries;
        return evaluateChecked(event, settings);
    } catch (...) {
        // Only memory exhaustion can get here. The call must not pass as judged: it goes to
        // the user like one too large to check. When even that fails, so does the call, and
        // its caller refuses a call that stopped part-way.
        auto matches = oversize(stoppedCheckDetail, settings);
        platform::holdRoomAgain();
        return matches;
    }
}

}  // namespace brask::RuleEngine
