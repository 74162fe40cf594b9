#include "rules/Expansion.h"

#include <algorithm>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Glob.h"
#include "platform/Platform.h"
#include "rules/SecretPaths.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

using Cwd = std::optional<std::string>;

// Folder entries one disk glob may read in all, so that a huge folder costs no more than
// this whatever the pattern.
constexpr size_t kMaxGlobEntriesRead = 10'000;
constexpr size_t kMaxCodeTokenLength = 300;
// Longer than any path the system can open. Past it a substituted value is not taken: a line
// that doubles a variable with each assignment ("A=$A$A; A=$A$A; ...") would otherwise build
// values of exponential size, and the parts left unknown make the rules judge the word as if
// it could be anything.
constexpr size_t kMaxExpandedBytes = 4096;
constexpr std::string_view kCodeTokenCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./~-*";
constexpr std::string_view kSpecialParameters = "0123456789@*#?$!-";
constexpr std::string_view kTemporaryFileName = "mktemp.XXXXXX";

bool isDeclarationBuiltin(std::string_view name) {
    return name == "export" || name == "local" || name == "declare" || name == "typeset" || name == "readonly";
}

std::optional<std::string> lookup(std::string_view name, const Variables& vars, const Cwd& cwd) {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    if (name == "HOME") return Paths::home();
    if (name == "PWD") return cwd;
    if (name == "TMPDIR") return platform::getEnv("TMPDIR").value_or(platform::systemTempDirectory());
    return std::nullopt;
}

// Builds one expansion; each part goes to both texts or counts as unknown.
class Expander {
public:
    Expander(std::string_view word, const Variables& vars, const Cwd& cwd) : word_(word), vars_(vars), cwd_(cwd) {}

    Expanded run() {
        while (i_ < word_.size()) step();
        out_.complete = out_.unknowns.empty();
        return std::move(out_);
    }

private:
    std::string_view word_;
    const Variables& vars_;
    const Cwd& cwd_;
    size_t i_ = 0;
    Expanded out_;
    // Where the next "}" is at or after some earlier position: searched again only once
    // the scan has passed it, so the word is read once however many "${" it holds.
    size_t nextBrace_ = 0;
    bool braceSearched_ = false;

    char at(size_t index) const { return index < word_.size() ? word_[index] : '\0'; }

    void literal(std::string_view text) {
        out_.text += text;
        out_.wildcarded += text;
    }

    void known(std::string_view value, std::string written) {
        if (out_.text.size() + value.size() > kMaxExpandedBytes) return unknown(std::move(written));
        literal(value);
    }

    void unknown(std::string written) {
        out_.wildcarded += '*';
        out_.unknowns.push_back(std::move(written));
    }

    void step() {
        char c = word_[i_];
        if (c == '`' || (c == '$' && at(i_ + 1) == '(')) return commandSubstitution(c == '`');
        if (c == '$' && at(i_ + 1) == '{' && braced()) return;
        if (c == '$' && i_ + 1 < word_.size() && parameter()) return;
        literal(word_.substr(i_, 1));
        ++i_;
    }

    void commandSubstitution(bool backquote) {
        size_t start = i_ + (backquote ? 1 : 2);
        size_t close = std::string_view::npos;
        if (backquote) {
            close = word_.find('`', start);
        } else {
            int64_t depth = 1;
            for (size_t j = start; j < word_.size(); ++j) {
                if (word_[j] == '(') ++depth;
                if (word_[j] == ')' && --depth == 0) {
                    close = j;
                    break;
                }
            }
        }
        size_t end = close == std::string_view::npos ? word_.size() : close;
        std::string_view inner = Text::trimmed(word_.substr(start, end - start));
        i_ = close == std::string_view::npos ? word_.size() : close + 1;
        std::string innerText(inner);
        std::string written = backquote ? "`" + innerText + "`" : "$(" + innerText + ")";
        if (cwd_ && (inner == "pwd" || inner == "pwd -P" || inner == "pwd -L")) return known(*cwd_, std::move(written));
        unknown(std::move(written));
    }

    // "${...}"; false when no "}" follows, and the "$" is a literal.
    bool braced() {
        if (!braceSearched_ || (nextBrace_ != std::string_view::npos && nextBrace_ < i_ + 2)) {
            nextBrace_ = word_.find('}', i_ + 2);
            braceSearched_ = true;
        }
        if (nextBrace_ == std::string_view::npos) return false;
        std::string_view inner = word_.substr(i_ + 2, nextBrace_ - i_ - 2);
        i_ = nextBrace_ + 1;
        std::string_view name = inner;
        std::optional<std::string_view> fallback;
        size_t split = inner.find(":-");
        size_t splitLength = 2;
        if (split == std::string_view::npos) {
            split = inner.find('-');
            splitLength = 1;
        }
        if (split != std::string_view::npos) {
            name = inner.substr(0, split);
            fallback = inner.substr(split + splitLength);
        }
        auto value = lookup(name, vars_, cwd_);
        if (!value && fallback) value = std::string(*fallback);
        std::string written = "${" + std::string(inner) + "}";
        if (value) known(*value, std::move(written));
        else unknown(std::move(written));
        return true;
    }

    // "$NAME" and the special parameters; false when the "$" is a literal.
    bool parameter() {
        size_t pos = i_ + 1;
        char32_t first = Text::decodeAt(word_, pos);
        if (first == '_' || ShellLexer::isLetter(first)) {
            size_t end = pos;
            while (end < word_.size()) {
                size_t next = end;
                char32_t c = Text::decodeAt(word_, next);
                if (c != '_' && !ShellLexer::isLetter(c) && !ShellLexer::isNumeric(c)) break;
                end = next;
            }
            std::string_view name = word_.substr(i_ + 1, end - i_ - 1);
            i_ = end;
            std::string written = "$" + std::string(name);
            if (auto value = lookup(name, vars_, cwd_)) known(*value, std::move(written));
            else unknown(std::move(written));
            return true;
        }
        char next = word_[i_ + 1];
        if (kSpecialParameters.find(next) == std::string_view::npos) return false;
        unknown(std::string("$") + next);
        i_ += 2;
        return true;
    }
};

// The interpreter's options that take inline code, from every key the name continues.
std::set<std::string> inlineCodeOptions(const std::string& name) {
    std::set<std::string> options;
    for (const auto& [interpreter, keyOptions] : interpreterEval()) {
        if (!name.starts_with(interpreter)) continue;
        std::string_view rest = std::string_view(name).substr(interpreter.size());
        if (rest.find_first_not_of("0123456789.") != std::string_view::npos) continue;
        options.insert(keyOptions.begin(), keyOptions.end());
    }
    return options;
}

// "-" and the last character of an option bundle ("-Ic" gives "-c").
std::optional<std::string> bundleLastOption(const std::string& argument) {
    if (!argument.starts_with("-") || argument.starts_with("--")) return std::nullopt;
    size_t count = Text::characterCount(argument);
    if (count <= 2) return std::nullopt;
    return "-" + argument.substr(Text::characterPrefix(argument, count - 1).size());
}

bool isSecretName(const std::string& piece) {
    std::string last = Text::asciiLowercased(Paths::lastComponent(piece));
    if (SecretPaths::tokenFiles().contains(last)) return true;
    const auto& samples = SecretPaths::sampleSecretNames();
    return std::find(samples.begin(), samples.end(), last) != samples.end();
}

}  // namespace

bool expandsToItself(std::string_view word) {
    return std::none_of(word.begin(), word.end(), [](char c) { return c == '$' || c == '`'; });
}

Expanded expand(std::string_view word, const Variables& vars, const std::optional<std::string>& cwd) {
    if (expandsToItself(word)) {
        Expanded plain;
        plain.text = std::string(word);
        plain.wildcarded = plain.text;
        return plain;
    }
    return Expander(word, vars, cwd).run();
}

void recordAssignments(const ShellCommand& command, Variables& vars, const std::optional<std::string>& cwd) {
    std::vector<std::string> words;
    if (command.argv.empty()) {
        words = command.assigns;
    } else if (isDeclarationBuiltin(command.name())) {
        for (const auto& argument : command.args())
            if (!argument.starts_with("-") && ShellLexer::isAssignment(argument)) words.push_back(argument);
    }
    for (const auto& word : words) {
        size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        std::string name = word.substr(0, equals);
        std::string_view value = std::string_view(word).substr(equals + 1);
        if (value.starts_with("$(mktemp") || value.starts_with("`mktemp")) {
            vars[name] = Paths::join(platform::systemTempDirectory(), kTemporaryFileName);
            continue;
        }
        Expanded expanded = expand(value, vars, cwd);
        if (expanded.complete) vars[name] = std::move(expanded.text);
        else vars.erase(name);
    }
}

FolderChange cdTarget(const ShellCommand& command, const Variables& vars, const std::optional<std::string>& cwd) {
    std::string name = command.name();
    if (name != "cd" && name != "pushd" && name != "popd") return {};
    FolderChange unknownFolder{true, std::nullopt};
    if (name == "popd") return unknownFolder;
    std::vector<std::string> targets = command.operands();
    if (targets.empty()) return {true, Paths::home()};
    const std::string& target = targets.front();
    if (target == "-") return unknownFolder;
    Expanded expanded = expand(target, vars, cwd);
    if (!expanded.complete) return unknownFolder;
    const std::string& text = expanded.text;
    if (!text.starts_with("/") && !text.starts_with("~") && !cwd) return unknownFolder;
    return {true, Paths::normalize(text, cwd ? std::optional<std::string_view>(*cwd) : std::nullopt)};
}

// A plain loop: the library's find_first_of looks each character up in the set with a
// call, and every path word of a line comes through here.
bool hasGlob(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?' || c == '['; });
}

std::optional<std::vector<std::string>> diskGlob(const std::string& pattern, size_t limit) {
    platform::GlobResult found = platform::globPaths(pattern, limit, kMaxGlobEntriesRead);
    std::vector<std::string> matches;
    for (auto& path : found.paths) {
        if (matches.size() >= limit) break;
        if (!path.empty()) matches.push_back(std::move(path));
    }
    if (!matches.empty()) return matches;
    // Nothing matched, or the search gave up before it could tell.
    if (found.exhausted) return std::nullopt;
    size_t wildcard = pattern.find_first_of("*?[");
    std::string fixed = wildcard == std::string::npos ? pattern : pattern.substr(0, wildcard);
    std::string folder = fixed.ends_with("/") ? fixed : Paths::deletingLastComponent(fixed);
    if (folder.empty()) folder = "/";
    if (platform::exists(folder)) return std::vector<std::string>{};
    return std::nullopt;
}

const std::map<std::string, std::set<std::string>>& interpreterEval() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"python", {"-c"}},
        {"python3", {"-c"}},
        {"python2", {"-c"}},
        {"pypy3", {"-c"}},
        {"node", {"-e", "--eval", "-p", "--print"}},
        {"deno", {"eval"}},
        {"bun", {"-e", "--eval"}},
        {"ruby", {"-e"}},
        {"perl", {"-e", "-E"}},
        {"php", {"-r"}},
        {"osascript", {"-e"}},
    };
    return table;
}

std::optional<std::string> inlineCode(const ShellCommand& command) {
    std::set<std::string> options = inlineCodeOptions(Text::lowercased(command.name()));
    if (options.empty()) return std::nullopt;
    std::vector<std::string> arguments = command.args();
    for (size_t k = 0; k + 1 < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (options.contains(argument)) return arguments[k + 1];
        auto bundled = bundleLastOption(argument);
        if (bundled && options.contains(*bundled)) return arguments[k + 1];
    }
    return std::nullopt;
}

std::vector<std::string> codePaths(std::string_view code) {
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= code.size()) {
        size_t end = code.find_first_not_of(kCodeTokenCharacters, start);
        if (end == std::string_view::npos) end = code.size();
        std::string_view piece = code.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece.size() >= kMaxCodeTokenLength) continue;
        while (piece.size() >= 2 && piece.back() == '.') piece.remove_suffix(1);
        if (piece == "." || piece == "..") continue;
        std::string token(piece);
        bool pathLike = token.starts_with(".") || token.starts_with("~") || token.find('/') != std::string::npos;
        if (pathLike || isSecretName(token)) kept.push_back(std::move(token));
    }
    return kept;
}

}  // namespace brask::RuleEngine
