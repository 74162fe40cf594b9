#include "rules/CustomRules.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Paths.h"
#include "model/Regex.h"
#include "model/Text.h"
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

// The paths the call names, then, for a shell call, the path-like words of its commands.
// The normalised candidates end to end in one buffer: a long command line names thousands,
// and one string each cost an allocation and a page of memory per few dozen of them.
class CandidatePaths {
public:
    // Room made once: a buffer that grows by doublings touches fresh memory each time.
    void reserve(size_t count, size_t bytes) {
        spans_.reserve(count);
        bytes_.reserve(bytes);
    }
    void add(const std::string& path) {
        spans_.emplace_back(bytes_.size(), path.size());
        bytes_ += path;
    }
    size_t size() const { return spans_.size(); }
    std::string_view operator[](size_t index) const {
        return std::string_view(bytes_).substr(spans_[index].first, spans_[index].second);
    }

private:
    std::string bytes_;
    std::vector<std::pair<size_t, size_t>> spans_;  // offset and length of each path
};

CandidatePaths pathCandidatesOf(const ActionEvent& event, const ParsedShell* parsed) {
    CandidatePaths candidates;
    for (const auto& path : event.paths) candidates.add(Paths::normalize(path, event.cwd));
    if (event.kind != ActionKind::shell || !event.command) return candidates;
    std::optional<ParsedShell> ownParse;
    if (!parsed) parsed = &ownParse.emplace(ShellLexer::parse(*event.command));
    // At most two candidates per word, each about the working folder and the word long.
    size_t count = candidates.size(), bytes = 0;
    for (const auto& command : parsed->commands) {
        auto words = command.argv.size() + command.redirOut.size() + command.redirIn.size();
        count += 2 * words;
        bytes += 2 * words * (event.cwd.size() + 1);
        for (const auto& word : command.argv) bytes += 2 * word.size();
    }
    candidates.reserve(count, bytes);
    const Paths::BaseFolder base(event.cwd);
    for (const auto& command : parsed->commands)
        forEachPathCandidate(command, [&](std::string_view word, bool) { candidates.add(Paths::normalize(word, base)); });
    return candidates;
}

// The literal texts around the only wildcard of a glob of the form «head**tail» (such as
// «**/package-lock.json»), whose expression is «^head.*tail$»: it can match only a subject
// that begins with the head and holds the tail after it, and it backtracks at most once per
// byte, so it never gives up at its limits. Absent for any other form. A long line names
// thousands of paths, and the expression costs far more than these comparisons.
struct DoubleStarForm {
    std::string_view head, tail;

    bool couldMatch(std::string_view subject) const {
        return subject.starts_with(head) && String::fastContains(subject.substr(head.size()), tail);
    }
};

std::optional<DoubleStarForm> doubleStarForm(std::string_view glob) {
    const size_t star = glob.find("**");
    if (star == std::string_view::npos) return std::nullopt;
    const std::string_view head = glob.substr(0, star), tail = glob.substr(star + 2);
    auto literal = [](std::string_view part) { return part.find_first_of("*?") == std::string_view::npos; };
    if (!literal(head) || !literal(tail)) return std::nullopt;
    return DoubleStarForm{head, tail};
}

bool pathGlobMatches(std::string_view pattern, const CandidatePaths& candidates) {
    std::string glob(pattern);
    if (!glob.empty() && (glob.front() == '~' || glob.front() == '/')) glob = Paths::normalize(glob, "/");
    const bool wholePath = glob.find('/') != std::string::npos;
    // A view of the candidate itself, or of its last component kept in one reused buffer.
    std::string last;
    auto subjectOf = [&](std::string_view candidate) -> std::string_view {
        if (wholePath) return candidate;
        last = Paths::lastComponent(candidate);
        return last;
    };
    if (glob.find("**") != std::string::npos) {
        // Compiled once for all candidates: a long command line names thousands of paths.
        auto regex = Regex::compile(globRegexSource(glob));
        if (!regex) return false;
        const std::optional<DoubleStarForm> form = doubleStarForm(glob);
        for (size_t k = 0; k < candidates.size(); ++k) {
            const std::string_view subject = subjectOf(candidates[k]);
            if (form && !form->couldMatch(subject)) continue;
            if (regexFinds(*regex, subject)) return true;
        }
        return false;
    }
    for (size_t k = 0; k < candidates.size(); ++k)
        if (globMatch(glob, subjectOf(candidates[k]))) return true;
    return false;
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
    return fnmatch(std::string(glob).c_str(), std::string(path).c_str(), 0) == 0;
}

std::vector<RuleMatch> customMatches(const ActionEvent& event, const std::vector<CustomRule>& rules,
                                     const ParsedShell* parsed) {
    if (std::none_of(rules.begin(), rules.end(), isActive)) return {};
    // A command is looked at in place rather than copied: it may be 100,000 bytes.
    std::string otherTarget;
    const std::string_view subject =
        event.command && !event.command->empty() ? std::string_view(*event.command) : (otherTarget = event.target());
    // Parsing a long command line costs more than most rules: only path globs need it.
    std::optional<CandidatePaths> candidates;
    std::optional<std::string> loweredSubject;

    std::vector<RuleMatch> matches;
    for (const auto& rule : rules) {
        if (!isActive(rule) || !fitsAgent(rule, event.agent)) continue;
        std::string_view pattern = Text::trimmed(rule.pattern);
        if (pattern.empty()) continue;
        bool matched = false;
        switch (rule.kind) {
            case CustomRule::Kind::pathGlob:
                if (!candidates) candidates = pathCandidatesOf(event, parsed);
                matched = pathGlobMatches(pattern, *candidates);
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
