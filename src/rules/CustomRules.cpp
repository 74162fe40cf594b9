#include "rules/CustomRules.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/Paths.h"
#include "model/Regex.h"
#include "model/Text.h"
#include "platform/Glob.h"
#include "rules/PathDetectors.h"
#include "rules/RuleCatalog.h"
#include "rules/StringSearch.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

bool isActive(const CustomRule& rule) { return rule.enabled && rule.action != RuleAction::off; }

bool fitsAgent(const CustomRule& rule, Agent agent) {
    return rule.agents.empty() || std::find(rule.agents.begin(), rule.agents.end(), agent) != rule.agents.end();
}

// A search that gave up at its limits counts as a match: the user wrote the rule to catch
// such calls, and an unknown answer must not let one through.
bool regexFinds(const Regex& regex, std::string_view subject) {
    auto outcome = regex.search(subject);
    return outcome == Regex::Outcome::matched || outcome == Regex::Outcome::limitHit;
}

std::string globRegexSource(std::string_view glob) {
    std::string source = "^";
    for (size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
            source += ".*";
            ++i;
        } else if (c == '*') {
            source += "[^/]*";
        } else if (c == '?') {
            source += "[^/]";
        } else {
            // Every ASCII character that is not a letter or digit is literal after a
            // backslash; other bytes (UTF-8 sequences) are literal as they stand.
            auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80 && !std::isalnum(byte)) source += '\\';
            source += c;
        }
    }
    source += "$";
    return source;
}

// The literal text a glob begins with and the one it ends with: every path it matches
// begins and ends with them, whatever lies between. Most paths of a long line fail this
// test in a few comparisons, and only the rest cost a match against the whole glob.
// `wildcards` are the glob's characters that are not literal text.
struct LiteralEnds {
    std::string head, tail;

    LiteralEnds(std::string_view glob, std::string_view wildcards) {
        const size_t first = glob.find_first_of(wildcards);
        if (first == std::string_view::npos) {
            head = glob;
            tail = glob;
            return;
        }
        head = glob.substr(0, first);
        tail = glob.substr(glob.find_last_of(wildcards) + 1);
    }

    bool couldMatch(std::string_view subject) const {
        return subject.starts_with(head) &&
               (subject.ends_with(tail) || endsWithLineEnd(subject) || subject.find('\0') != std::string_view::npos);
    }

    // The "$" a "**" glob's expression ends with also matches before a line end that ends
    // the subject, and fnmatch reads a path only up to a NUL byte: such paths are left to
    // the whole match.
    static bool endsWithLineEnd(std::string_view subject) {
        if (subject.empty()) return false;
        const auto last = static_cast<unsigned char>(subject.back());
        return last == '\n' || last == '\r' || last == '\v' || last == '\f' || last == 0x85 || last == 0xA8 ||
               last == 0xA9;
    }
};

// One path glob of the user's, made ready once for the many paths of a call.
class PathGlob {
public:
    explicit PathGlob(std::string_view pattern) : glob_(normalized(pattern)) {
        wholePath_ = glob_.find('/') != std::string::npos;
        doubleStar_ = glob_.find("**") != std::string::npos;
        // Without "**", fnmatch also reads brackets and backslash escapes.
        ends_.emplace(glob_, doubleStar_ ? "*?" : "*?[]\\");
    }

    // Each distinct path is matched once: a line may name the same file many times.
    bool matches(std::string_view candidate) {
        const std::string_view subject = wholePath_ ? candidate : lastComponentOf(candidate);
        if (!ends_->couldMatch(subject)) return false;
        if (!tried_.emplace(subject).second) return false;
        if (!doubleStar_) return globMatch(glob_, subject);
        const Regex* regex = compiled();
        return regex && regexFinds(*regex, subject);
    }

private:
    // Compiled at the first path its literal text does not rule out, once for all the
    // others: most calls name no path such a glob can match, and compiling costs more than
    // the rest of the rule.
    const Regex* compiled() {
        if (!compileTried_) {
            regex_ = Regex::compile(globRegexSource(glob_));
            compileTried_ = true;
        }
        return regex_ ? &*regex_ : nullptr;
    }

    // The last component, kept in one reused buffer.
    std::string_view lastComponentOf(std::string_view candidate) {
        last_ = Paths::lastComponent(candidate);
        return last_;
    }

    static std::string normalized(std::string_view pattern) {
        if (!pattern.empty() && (pattern.front() == '~' || pattern.front() == '/')) return Paths::normalize(pattern, "/");
        return std::string(pattern);
    }

    std::string glob_;
    bool wholePath_ = false;
    bool doubleStar_ = false;
    std::optional<Regex> regex_;  // absent until compiled, and where the glob does not compile
    bool compileTried_ = false;
    std::optional<LiteralEnds> ends_;
    std::unordered_set<std::string> tried_;  // the paths matched in full, none of them matching
    std::string last_;
};

// Visits the paths the call names, then, for a shell call, the path-like words of its
// commands, each normalised, until visit(path) returns false. One at a time: a long command
// line names thousands, and keeping them all would cost the hook a page of fresh memory per
// few dozen.
template <class Visit> void forEachCandidatePath(const ActionEvent& event, const ParsedShell* parsed, Visit&& visit) {
    for (const auto& path : event.paths)
        if (!visit(Paths::normalize(path, event.cwd))) return;
    if (event.kind != ActionKind::shell || !event.command) return;
    std::optional<ParsedShell> ownParse;
    if (!parsed) parsed = &ownParse.emplace(ShellLexer::parse(*event.command));
    const Paths::BaseFolder base(event.cwd);
    Paths::Normalizer paths(base);
    bool going = true;
    for (const auto& command : parsed->commands) {
        forEachPathCandidate(command, [&](std::string_view word, bool) {
            if (going) going = visit(paths.of(word));
        });
        if (!going) return;
    }
}

// For each rule, whether it is an active path glob of this agent that matches one of the
// call's paths. Every path is tried on every glob still unmatched, and the paths stop once
// every glob has matched.
std::vector<bool> pathGlobsMatched(const ActionEvent& event, const std::vector<CustomRule>& rules,
                                   const ParsedShell* parsed) {
    std::vector<std::optional<PathGlob>> globs(rules.size());
    size_t unmatched = 0;
    for (size_t k = 0; k < rules.size(); ++k) {
        const CustomRule& rule = rules[k];
        if (rule.kind != CustomRule::Kind::pathGlob || !isActive(rule) || !fitsAgent(rule, event.agent)) continue;
        const std::string_view pattern = Text::trimmed(rule.pattern);
        if (pattern.empty()) continue;
        globs[k].emplace(pattern);
        ++unmatched;
    }
    std::vector<bool> matched(rules.size(), false);
    if (unmatched == 0) return matched;
    forEachCandidatePath(event, parsed, [&](const std::string& path) {
        for (size_t k = 0; k < globs.size(); ++k) {
            if (!globs[k] || matched[k] || !globs[k]->matches(path)) continue;
            matched[k] = true;
            --unmatched;
        }
        return unmatched > 0;
    });
    return matched;
}

RuleMatch matchOf(const CustomRule& rule) {
    return {"custom." + rule.id,          rule.name,   std::string(rawValue(RuleCategory::custom)),
            rule.severity,                rule.action, "matches your rule \u201c" + rule.name + "\u201d"};
}

}  // namespace

bool globMatch(std::string_view glob, std::string_view path) {
    if (glob.find("**") != std::string_view::npos) {
        auto regex = Regex::compile(globRegexSource(glob));
        return regex && regexFinds(*regex, path);
    }
    return platform::nameMatches(glob, path);
}

std::vector<RuleMatch> customMatches(const ActionEvent& event, const std::vector<CustomRule>& rules,
                                     const ParsedShell* parsed) {
    if (std::none_of(rules.begin(), rules.end(), isActive)) return {};
    // A command is looked at in place rather than copied: it may be 100,000 bytes.
    std::string otherTarget;
    const std::string_view subject =
        event.command && !event.command->empty() ? std::string_view(*event.command) : (otherTarget = event.target());
    // Parsing a long command line costs more than most rules: only path globs need it.
    std::optional<std::vector<bool>> globsMatched;
    std::optional<std::string> loweredSubject;

    std::vector<RuleMatch> matches;
    for (size_t k = 0; k < rules.size(); ++k) {
        const CustomRule& rule = rules[k];
        if (!isActive(rule) || !fitsAgent(rule, event.agent)) continue;
        std::string_view pattern = Text::trimmed(rule.pattern);
        if (pattern.empty()) continue;
        bool matched = false;
        switch (rule.kind) {
            case CustomRule::Kind::pathGlob:
                if (!globsMatched) globsMatched = pathGlobsMatched(event, rules, parsed);
                matched = (*globsMatched)[k];
                break;
            case CustomRule::Kind::commandPattern:
                if (event.kind != ActionKind::shell) break;
                if (!loweredSubject) loweredSubject = Text::lowercased(subject);
                matched = String::fastContains(*loweredSubject, Text::lowercased(pattern));
                break;
            case CustomRule::Kind::regex:
                if (auto regex = Regex::compile(Regex::fromICU(pattern))) matched = regexFinds(*regex, subject);
                break;
        }
        if (matched) matches.push_back(matchOf(rule));
    }
    return matches;
}

}  // namespace brask::RuleEngine
