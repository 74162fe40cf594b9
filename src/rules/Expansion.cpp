#include "rules/Expansion.h"

#include <algorithm>
#include <array>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/Glob.h"
#include "platform/Platform.h"
#include "rules/SecretPaths.h"
#include "shell/ParsedShell.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

using Cwd = std::optional<std::string>;

// Folder entries one disk glob may read in all, so that a huge folder costs no more than
// this whatever the pattern.
constexpr size_t kMaxGlobEntriesRead = 10'000;
constexpr size_t kMaxCodeTokenLength = 300;
constexpr std::string_view kCodeTokenCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./~-*";
constexpr std::string_view kSpecialParameters = "0123456789@*#?$!-";
constexpr std::string_view kTemporaryFileName = "mktemp.XXXXXX";

// The folder is within the system's path limit, and its names from byte `from` on within
// the name limit.
bool fitsPathLimits(std::string_view folder, size_t from) {
    if (folder.size() > platform::maxPathBytes) return false;
    size_t nameStart = from;
    for (size_t k = from; k <= folder.size(); ++k) {
        if (k < folder.size() && folder[k] != '/') continue;
        if (k - nameStart > platform::maxNameBytes) return false;
        nameStart = k + 1;
    }
    return true;
}

bool isDeclarationBuiltin(std::string_view name) {
    return Text::is(name, "export") || Text::is(name, "local") || Text::is(name, "declare") ||
           Text::is(name, "typeset") || Text::is(name, "readonly");
}

std::optional<std::string> lookup(std::string_view name, const Variables& vars, const Cwd& cwd) {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    if (name == "HOME") return Paths::home();
    if (name == "PWD") return cwd;
    if (name == "TMPDIR") return platform::getEnv("TMPDIR").value_or(platform::systemTempDirectory());
    return std::nullopt;
}

// A "$(…)" inside a "$(echo …)" is worked out to this depth.
constexpr int kMaxSubstitutionDepth = 4;

bool isUserNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// The home folder of "~name": the current user's is the home folder the rules use. A line
// asks the user database about a bounded number of names; past them such a prefix counts
// as unknown.
enum class UserLookup { found, none, untold };
UserLookup userHomeOf(const std::string& name, ExpansionBudget* budget, std::string& home) {
    static const std::optional<std::string> self = platform::userDatabaseName();
    if (self && name == *self) {
        home = Paths::home();
        return UserLookup::found;
    }
    std::optional<std::string> found;
    if (!budget) {
        found = platform::userHome(name);
    } else {
        auto& known = budget->userHomes;
        auto it = known.find(name);
        if (it == known.end()) {
            if (known.size() >= maxUserLookupsPerLine) return UserLookup::untold;
            it = known.emplace(name, platform::userHome(name)).first;
        }
        found = it->second;
    }
    if (!found) return UserLookup::none;
    home = *found;
    return UserLookup::found;
}

// The length of a "~name" or "~+" prefix of the word (up to its first "/"), or 0.
size_t tildePrefixLength(std::string_view word) {
    if (word.size() < 2 || word.front() != '~' || word[1] == '/') return 0;
    size_t end = word.find('/');
    if (end == std::string_view::npos) end = word.size();
    std::string_view name = word.substr(1, end - 1);
    if (name == "+" || name == "-") return end;
    return std::all_of(name.begin(), name.end(), isUserNameByte) ? end : 0;
}

// Builds one expansion; each part goes to both texts or counts as unknown.
class Expander {
public:
    Expander(std::string_view word, const Variables& vars, const Cwd& cwd, ExpansionBudget* budget, int depth,
             const std::vector<uint32_t>* unquoted = nullptr)
        : word_(word), vars_(vars), cwd_(cwd), budget_(budget), depth_(depth), unquoted_(unquoted) {}

    Expanded run() {
        tildePrefix();
        while (i_ < word_.size()) step();
        out_.complete = out_.unknowns.empty();
        return std::move(out_);
    }

    // Byte ranges of the text that values of unquoted expansions make.
    const std::vector<std::pair<size_t, size_t>>& splittable() const { return splittable_; }

private:
    std::string_view word_;
    const Variables& vars_;
    const Cwd& cwd_;
    ExpansionBudget* budget_;
    int depth_;
    const std::vector<uint32_t>* unquoted_;
    size_t i_ = 0;
    size_t partStart_ = 0;
    Expanded out_;
    std::vector<std::pair<size_t, size_t>> splittable_;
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
        const bool tooLong = out_.text.size() + value.size() > maxWordExpansionBytes;
        if (tooLong || (budget_ && value.size() > budget_->remaining)) {
            if (budget_ && !budget_->leftOut) budget_->leftOut = written;
            return unknown(std::move(written));
        }
        if (budget_) budget_->remaining -= value.size();
        const size_t start = out_.text.size();
        literal(value);
        if (unquoted_ && std::find(unquoted_->begin(), unquoted_->end(), partStart_) != unquoted_->end())
            splittable_.emplace_back(start, out_.text.size());
    }

    void unknown(std::string written) {
        out_.wildcarded += '*';
        out_.unknowns.push_back(std::move(written));
    }

    // "~name" and "~+": the folder they stand for, as a shell gives it before anything else.
    void tildePrefix() {
        const size_t length = tildePrefixLength(word_);
        if (length == 0) return;
        std::string_view name = word_.substr(1, length - 1);
        std::string written(word_.substr(0, length));
        i_ = length;
        if (name == "+") {
            if (cwd_) return known(*cwd_, written);
            return unknown(written);
        }
        if (name == "-") return unknown(written);
        std::string home;
        switch (userHomeOf(std::string(name), budget_, home)) {
            case UserLookup::found: return known(home, written);
            case UserLookup::none: return literal(written);  // no such user: the text stays
            case UserLookup::untold: return unknown(written);
        }
    }

    void step() {
        partStart_ = i_;
        char c = word_[i_];
        if (c == '`' || (c == '$' && at(i_ + 1) == '(')) return commandSubstitution(c == '`');
        if (c == '$' && at(i_ + 1) == '{' && braced()) return;
        if (c == '$' && i_ + 1 < word_.size() && parameter()) return;
        // Everything up to the next "$" or backquote stands as written.
        size_t end = word_.find_first_of("$`", i_ + 1);
        if (end == std::string_view::npos) end = word_.size();
        literal(word_.substr(i_, end - i_));
        i_ = end;
    }

    void commandSubstitution(bool backquote) {
        // Closed where the shell closes it, as the lexer closed it when it made the word.
        const size_t start = i_ + (backquote ? 1 : 2);
        ShellLexer::Scan read = backquote ? ShellLexer::readBacktick(word_, start) : ShellLexer::readParen(word_, start);
        i_ = read.next;
        std::string_view inner = Text::trimmed(read.text);
        std::string innerText(inner);
        std::string written = backquote ? "`" + innerText + "`" : "$(" + innerText + ")";
        if (cwd_ && (inner == "pwd" || inner == "pwd -P" || inner == "pwd -L")) return known(*cwd_, std::move(written));
        if (auto printed = printedValue(read.text, inner)) return known(*printed, std::move(written));
        unknown(std::move(written));
    }

    // What "echo …" or "printf …" of words that can be known prints (`text` as written,
    // `inner` without its surrounding blanks).
    std::optional<std::string> printedValue(std::string_view text, std::string_view inner) {
        if (depth_ >= kMaxSubstitutionDepth || !(inner.starts_with("echo") || inner.starts_with("printf")))
            return std::nullopt;
        // One simple command and nothing else: the commands after it come from texts nested
        // in its words, which the words' own expansion judges.
        std::optional<ShellCommand> scratch;
        const ShellCommand* found = substitutedCommand(text, budget_, scratch);
        if (!found) return std::nullopt;
        const ShellCommand& command = *found;
        if (!command.redirOut.empty() || !command.redirIn.empty() || !command.assigns.empty() || command.viaSudo ||
            command.viaXargs || command.argv.size() < 2)
            return std::nullopt;
        const std::string_view name = command.program();
        if (name != "echo" && name != "printf") return std::nullopt;
        std::vector<std::string> args;
        for (uint32_t k = 1; k < command.argv.size(); ++k) {
            std::vector<uint32_t> offsets;
            for (const auto& split : command.splits)
                if (split.word == k) offsets.push_back(split.offset);
            std::string_view word = command.argv[k];
            // The inner shell gives "~" and "~/…" the home folder before anything else.
            std::string withHome;
            if (word == "~" || word.starts_with("~/")) word = withHome = Paths::home() + std::string(word.substr(1));
            auto fields = fieldsOf(word, offsets, vars_, cwd_, budget_, depth_ + 1);
            if (!fields) return std::nullopt;
            for (auto& field : *fields) args.push_back(std::move(field));
        }
        return ShellLexer::printedText(name, args);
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

public:
    static std::optional<std::vector<std::string>> fieldsOf(std::string_view word, const std::vector<uint32_t>& unquoted,
                                                             const Variables& vars, const Cwd& cwd,
                                                             ExpansionBudget* budget, int depth);
};

// The separators a line's own IFS gives, the shell's default ones without it. Each one is
// taken as a blank is: fields are never made empty by two in a row.
bool isFieldSeparator(char c, const Variables& vars) {
    auto ifs = vars.find("IFS");
    if (ifs == vars.end()) return c == ' ' || c == '\t' || c == '\n';
    return ifs->second.find(c) != std::string::npos;
}

std::optional<std::vector<std::string>> Expander::fieldsOf(std::string_view word, const std::vector<uint32_t>& unquoted,
                                                            const Variables& vars, const Cwd& cwd,
                                                            ExpansionBudget* budget, int depth) {
    if (unquoted.empty() && expandsToItself(word)) return std::vector<std::string>{std::string(word)};
    Expander expander(word, vars, cwd, budget, depth, &unquoted);
    Expanded expanded = expander.run();
    if (!expanded.complete) return std::nullopt;
    const std::string& text = expanded.text;
    const auto& ranges = expander.splittable();
    std::vector<std::string> fields;
    std::string field;
    bool inField = false;       // some text of the field was met (an empty quoted part too)
    bool fromValue = false;     // the field's first byte came from a value
    size_t range = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        while (range < ranges.size() && ranges[range].second <= k) ++range;
        const bool splits = range < ranges.size() && ranges[range].first <= k;
        if (splits && isFieldSeparator(text[k], vars)) {
            if (inField) {
                // A "~" a value brings is no home folder: it names a file called "~".
                if (fromValue && field.starts_with("~")) field.insert(0, "./");
                fields.push_back(std::move(field));
                if (fields.size() > maxFields) return std::nullopt;
            }
            field.clear();
            inField = false;
            continue;
        }
        if (!inField) fromValue = splits;
        field += text[k];
        inField = true;
    }
    if (inField) {
        if (fromValue && field.starts_with("~")) field.insert(0, "./");
        fields.push_back(std::move(field));
    } else if (fields.empty() && unquoted.empty()) {
        fields.emplace_back();  // «""»: an empty word; unquoted values that are empty vanish
    }
    if (fields.size() > maxFields) return std::nullopt;
    return fields;
}

// The interpreters that take code in an option, and those options. Kept as constant data:
// every command asks whether its program could be one, and most are answered from the
// first letters alone, before any table is built.
struct InterpreterOptions {
    std::string_view name;
    std::array<std::string_view, 4> options;  // the empty ones unused
};
constexpr std::array<InterpreterOptions, 11> kInterpreterOptions = {{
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
}};

// The first letters of the interpreters' names.
std::string_view interpreterFirstLetters() {
    static constexpr auto letters = [] {
        std::array<char, kInterpreterOptions.size()> first{};
        for (size_t k = 0; k < first.size(); ++k) first[k] = kInterpreterOptions[k].name.front();
        return first;
    }();
    return std::string_view(letters.data(), letters.size());
}

// False when the program, lower-cased, begins no interpreter's name: told from its first
// byte alone where that is ASCII, whose lower case is its own. Every command of a line is
// asked three times, and most are answered here without lower-casing the name.
bool mayTakeInlineCode(std::string_view program) {
    if (program.empty()) return false;
    const auto first = static_cast<unsigned char>(program.front());
    if (first >= 0x80) return true;
    const char lower = static_cast<char>(first >= 'A' && first <= 'Z' ? first + 32 : first);
    return interpreterFirstLetters().find(lower) != std::string_view::npos;
}

// The interpreter's options that take inline code, from every key the name continues.
// Asked only for names that mayTakeInlineCode lets through.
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

const ShellCommand* substitutedCommand(std::string_view text, ExpansionBudget* budget,
                                       std::optional<ShellCommand>& scratch) {
    if (!budget) {
        scratch = ShellLexer::simpleCommand(text);
        return scratch ? &*scratch : nullptr;
    }
    auto kept = budget->parsed ? budget->parsed->find(text) : SimpleCommands::const_iterator();
    if (!budget->parsed || kept == budget->parsed->end()) {
        kept = budget->parsedHere.find(text);
        if (kept == budget->parsedHere.end())
            kept = budget->parsedHere.emplace(std::string(text), ShellLexer::simpleCommand(text)).first;
    }
    return kept->second ? &*kept->second : nullptr;
}

bool expandsToItself(std::string_view word) {
    if (tildePrefixLength(word) > 0) return false;
    return std::none_of(word.begin(), word.end(), [](char c) { return c == '$' || c == '`'; });
}

Expanded expand(std::string_view word, const Variables& vars, const std::optional<std::string>& cwd,
                ExpansionBudget* budget) {
    if (expandsToItself(word)) {
        Expanded plain;
        plain.text = std::string(word);
        plain.wildcarded = plain.text;
        return plain;
    }
    return Expander(word, vars, cwd, budget, 0).run();
}

std::optional<std::vector<std::string>> expandFields(std::string_view word, const std::vector<uint32_t>& unquoted,
                                                     const Variables& vars, const std::optional<std::string>& cwd,
                                                     ExpansionBudget* budget) {
    return Expander::fieldsOf(word, unquoted, vars, cwd, budget, 0);
}

namespace {

void setVariable(Variables& vars, const std::string& name, std::optional<std::string> value, VariableUndo* undo) {
    auto it = vars.find(name);
    if (undo) undo->emplace_back(name, it == vars.end() ? std::nullopt : std::optional<std::string>(it->second));
    if (!value) {
        if (it != vars.end()) vars.erase(it);
        return;
    }
    if (it != vars.end()) it->second = std::move(*value);
    else vars.emplace(name, std::move(*value));
}

// An assignment gives a leading "~" or "~name" its folder, as the shell does.
std::string withTildeExpanded(std::string_view value) {
    if (value == "~" || value.starts_with("~/")) return Paths::home() + std::string(value.substr(1));
    return std::string(value);
}

}  // namespace

void recordAssignments(const ShellCommand& command, Variables& vars, const std::optional<std::string>& cwd,
                       ExpansionBudget* budget, VariableUndo* undo) {
    std::vector<std::string> words;
    const std::string_view name = command.program();
    if (command.argv.empty()) {
        words = command.assigns;
    } else if (isDeclarationBuiltin(name)) {
        // A name reference or an array holds no plain value the walk could follow.
        bool opaque = false;
        for (const auto& argument : command.args()) {
            if (argument.starts_with("-") && argument.find_first_of("naA") != std::string::npos) opaque = true;
            if (argument.starts_with("-") || !ShellLexer::isAssignment(argument)) continue;
            if (opaque) setVariable(vars, argument.substr(0, argument.find('=')), std::nullopt, undo);
            else words.push_back(argument);
        }
    } else if (Text::is(name, "printf") && command.argv.size() > 2 && command.argv[1].starts_with("-v")) {
        // «printf -v NAME FORMAT ARGS» puts what it would print into NAME.
        const auto& argv = command.argv;
        const bool apart = argv[1] == "-v";
        const std::string variable = apart ? argv[2] : argv[1].substr(2);
        size_t k = apart ? 3 : 2;
        if (k < argv.size() && argv[k] == "--") ++k;
        std::vector<std::string> args;
        bool known = true;
        for (; k < argv.size() && known; ++k) {
            Expanded expanded = expand(argv[k], vars, cwd, budget);
            known = expanded.complete;
            args.push_back(std::move(expanded.text));
        }
        std::optional<std::string> value;
        if (known && !args.empty()) value = ShellLexer::printedText("printf", args);
        if (ShellLexer::isAssignment(variable + "=")) setVariable(vars, variable, std::move(value), undo);
        return;
    } else if ((name == "for" || name == "select") && command.argv.size() > 1 &&
               ShellLexer::isAssignment(command.argv[1] + "=")) {
        // The loop gives its variable values that are only known when it runs.
        setVariable(vars, command.argv[1], std::nullopt, undo);
        return;
    }
    for (const auto& word : words) {
        size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        std::string variable = word.substr(0, equals);
        std::string value = withTildeExpanded(std::string_view(word).substr(equals + 1));
        if (value.starts_with("$(mktemp") || value.starts_with("`mktemp")) {
            setVariable(vars, variable, Paths::join(platform::systemTempDirectory(), kTemporaryFileName), undo);
            continue;
        }
        Expanded expanded = expand(value, vars, cwd, budget);
        setVariable(vars, variable, expanded.complete ? std::optional(std::move(expanded.text)) : std::nullopt, undo);
    }
}

FolderTarget cdTargetText(const ShellCommand& command, const Variables& vars, const std::optional<std::string>& cwd,
                          ExpansionBudget* budget) {
    const std::string_view name = command.program();
    if (!Text::is(name, "cd") && !Text::is(name, "pushd") && !Text::is(name, "popd")) return {};
    FolderTarget unknownFolder{true, std::nullopt};
    if (Text::is(name, "popd")) return unknownFolder;
    std::vector<std::string> targets = command.operands();
    if (targets.empty()) return {true, Paths::home()};
    const std::string& target = targets.front();
    if (target == "-") return unknownFolder;
    Expanded expanded = expand(target, vars, cwd, budget);
    if (!expanded.complete) return unknownFolder;
    std::string& text = expanded.text;
    if (!text.starts_with("/") && !text.starts_with("~") && !cwd) return unknownFolder;
    return {true, std::move(text)};
}

FolderChange cdTarget(const ShellCommand& command, const Variables& vars, const std::optional<std::string>& cwd,
                      ExpansionBudget* budget) {
    FolderTarget target = cdTargetText(command, vars, cwd, budget);
    if (!target.changes || !target.text) return {target.changes, std::nullopt};
    return {true, enterableFolder(*target.text, cwd)};
}

std::optional<std::string> enterableFolder(std::string_view text, const std::optional<std::string>& cwd) {
    std::string folder = Paths::normalize(text, cwd ? std::optional<std::string_view>(*cwd) : std::nullopt);
    if (!fitsPathLimits(folder, 0)) return std::nullopt;
    return folder;
}

FolderMove moveFolder(std::string& folder, std::string_view text) {
    if (folder.empty() || folder.front() != '/') return FolderMove::notInPlace;
    // What normalize takes off or replaces at either end (quotes, a home prefix), and an
    // absolute target, go the long way.
    if (!text.empty() && std::string_view("/~$\"'").find(text.front()) != std::string_view::npos)
        return FolderMove::notInPlace;
    if (!text.empty() && (text.back() == '"' || text.back() == '\'')) return FolderMove::notInPlace;
    size_t kept = folder.size();  // bytes of the folder no ".." of the target took off
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            const size_t slash = folder.rfind('/');
            folder.resize(slash == 0 ? 1 : slash);
            kept = std::min(kept, folder.size());
            continue;
        }
        if (folder.size() > 1) folder += '/';
        folder += part;
    }
    return fitsPathLimits(folder, kept) ? FolderMove::moved : FolderMove::unenterable;
}

// A plain loop: the library's find_first_of looks each character up in the set with a
// call, and every path word of a line comes through here.
bool hasGlob(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?' || c == '['; });
}

std::optional<std::vector<std::string>> diskGlob(const std::string& pattern, size_t limit, bool dotNames,
                                                 bool* complete, bool* overBudget) {
    platform::GlobResult found = platform::globPaths(pattern, limit, kMaxGlobEntriesRead, dotNames);
    if (overBudget) *overBudget = found.overBudget;
    std::vector<std::string> matches;
    for (auto& path : found.paths) {
        if (matches.size() >= limit) break;
        if (!path.empty()) matches.push_back(std::move(path));
    }
    if (complete) *complete = !found.exhausted && found.paths.size() < limit;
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
    static const std::map<std::string, std::set<std::string>> table = [] {
        std::map<std::string, std::set<std::string>> byName;
        for (const auto& row : kInterpreterOptions) {
            auto& options = byName[std::string(row.name)];
            for (std::string_view option : row.options)
                if (!option.empty()) options.emplace(option);
        }
        return byName;
    }();
    return table;
}

std::optional<std::string> inlineCode(const ShellCommand& command) {
    if (!mayTakeInlineCode(command.program())) return std::nullopt;
    std::set<std::string> options = inlineCodeOptions(Text::lowercased(command.program()));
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

bool readsCodeFromInput(const ShellCommand& command) {
    if (!mayTakeInlineCode(command.program())) return false;
    if (inlineCodeOptions(Text::lowercased(command.program())).empty() || inlineCode(command)) return false;
    for (const auto& argument : command.args())
        if (argument == "-" || !argument.starts_with("-")) return argument == "-";
    return true;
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
