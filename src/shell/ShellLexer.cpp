#include "shell/ShellLexer.h"

#include <array>
#include <optional>
#include <utf8proc.h>

#include "model/Paths.h"
#include "model/Text.h"

// The scanners work on UTF-8 bytes. Every character with a meaning to the shell is ASCII and
// no byte of a multi-byte sequence is ASCII, so stepping by bytes sees the same special
// characters as stepping by code points; code points are decoded only where a class
// (letter, number) or a whole character is needed.

namespace brask::ShellLexer {
namespace {

using Kind = Token::Kind;

// The code point at pos and its length in bytes (1 for an invalid byte).
char32_t codePointAt(std::string_view text, size_t pos, size_t& length) {
    size_t end = pos;
    char32_t c = Text::decodeAt(text, end);
    length = end - pos;
    return c;
}

bool allNumeric(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (!isNumeric(Text::decodeAt(text, pos))) return false;
    }
    return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::string scalarText(uint64_t value) {
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return "";
    std::string out;
    Text::appendUTF8(out, static_cast<char32_t>(value));
    return out;
}

// Bytes that step() takes as they are whatever surrounds them: not a blank, quote, escape,
// operator, substitution or comment character.
bool isPlainByte(char c) {
    static const std::array<bool, 256> plain = [] {
        std::array<bool, 256> table{};
        table.fill(true);
        for (unsigned char special : std::string_view(" \t\n;#'\"\\$`|&<>(){}")) table[special] = false;
        return table;
    }();
    return plain[static_cast<unsigned char>(c)];
}

// One scan of a line. Holds the state of the scan; the text is only read.
class Lexer {
public:
    Lexer(std::string_view text, std::vector<std::string>& nested) : text_(text), nested_(nested) {}

    std::vector<Token> run() {
        while (i_ < text_.size()) step();
        endWord();
        return withoutHereDocuments();
    }

private:
    std::string_view text_;
    std::vector<std::string>& nested_;
    size_t i_ = 0;
    std::string word_;
    bool inWord_ = false;
    std::vector<Token> tokens_;

    char at(size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
    bool has(size_t index) const { return index < text_.size(); }

    void endWord() {
        if (inWord_) tokens_.push_back(Token::word(std::move(word_)));
        word_.clear();
        inWord_ = false;
    }

    void emit(const char* op) { tokens_.push_back(Token::op(op)); }

    void step() {
        char c = text_[i_];
        switch (c) {
            case ' ':
            case '\t': endWord(); ++i_; return;
            case '\n':
            case ';': endWord(); emit(";"); ++i_; return;
            case '#':
                if (inWord_) break;
                while (i_ < text_.size() && text_[i_] != '\n') ++i_;
                return;
            case '\'': singleQuoted(); return;
            case '"': doubleQuoted(); return;
            case '\\': backslash(); return;
            case '$':
                if (at(i_ + 1) == '\'') return ansiQuoted();
                if (at(i_ + 1) == '(') return dollarParen();
                break;
            case '`':
                i_ = backquoted(word_, i_ + 1);
                inWord_ = true;
                return;
            case '|': pipe(); return;
            case '&': ampersand(); return;
            case '<':
            case '>':
                if (at(i_ + 1) == '(') return processSubstitution();
                redirection(c);
                return;
            case ')': endWord(); emit(";"); ++i_; return;
            case '(':
            case '{':
            case '}':
                if (inWord_) break;
                emit(";");
                ++i_;
                return;
            default: break;
        }
        // The character joins the word, with the run of characters after it that mean
        // nothing to the shell: a long line is mostly such runs.
        size_t end = i_ + 1;
        while (end < text_.size() && isPlainByte(text_[end])) ++end;
        word_.append(text_.substr(i_, end - i_));
        inWord_ = true;
        i_ = end;
    }

    void singleQuoted() {
        size_t close = text_.find('\'', i_ + 1);
        size_t end = close == std::string_view::npos ? text_.size() : close;
        word_.append(text_.substr(i_ + 1, end - i_ - 1));
        i_ = close == std::string_view::npos ? text_.size() : close + 1;
        inWord_ = true;
    }

    void doubleQuoted() {
        inWord_ = true;
        size_t j = i_ + 1;
        while (j < text_.size()) {
            char c = text_[j];
            if (c == '"') {
                ++j;
                break;
            }
            if (c == '\\') {
                char next = at(j + 1);
                if (has(j + 1) && (next == '"' || next == '\\' || next == '$' || next == '`')) {
                    word_ += next;
                    j += 2;
                } else {
                    word_ += '\\';
                    ++j;
                }
                continue;
            }
            if (c == '$' && at(j + 1) == '(') {
                j = substitution(j + 2);
                continue;
            }
            if (c == '`') {
                j = backquoted(word_, j + 1);
                continue;
            }
            word_ += c;
            ++j;
        }
        i_ = j;
    }

    void backslash() {
        if (!has(i_ + 1)) {
            // A trailing backslash ends the line; the word in progress stands, and no empty
            // word is made when there is none.
            ++i_;
            return;
        }
        inWord_ = true;
        if (text_[i_ + 1] != '\n') word_ += text_[i_ + 1];
        i_ += 2;
    }

    void ansiQuoted() {
        inWord_ = true;
        size_t j = i_ + 2;
        while (j < text_.size()) {
            char c = text_[j];
            if (c == '\'') {
                ++j;
                break;
            }
            if (c == '\\' && has(j + 1)) {
                Scan escape = ansiEscape(text_, j + 1);
                word_ += escape.text;
                j = escape.next;
                continue;
            }
            word_ += c;
            ++j;
        }
        i_ = j;
    }

    // "$(" at i_: a command substitution, or an arithmetic expansion when "$((".
    void dollarParen() {
        inWord_ = true;
        if (at(i_ + 2) == '(') {
            Scan inner = readParen(text_, i_ + 2);
            word_ += "$(";
            word_ += inner.text;
            word_ += ')';
            i_ = inner.next;
            return;
        }
        i_ = substitution(i_ + 2);
    }

    // Reads a "$(" substitution whose text starts at `start` into the word and the queue.
    size_t substitution(size_t start) {
        Scan inner = readParen(text_, start);
        word_ += "$(";
        word_ += inner.text;
        word_ += ')';
        nested_.push_back(std::move(inner.text));
        return inner.next;
    }

    size_t backquoted(std::string& into, size_t start) {
        Scan inner = readBacktick(text_, start);
        into += '`';
        into += inner.text;
        into += '`';
        nested_.push_back(std::move(inner.text));
        return inner.next;
    }

    void processSubstitution() {
        endWord();
        Scan inner = readParen(text_, i_ + 2);
        tokens_.push_back(Token::word("<(" + inner.text + ")"));
        nested_.push_back(std::move(inner.text));
        i_ = inner.next;
    }

    void pipe() {
        endWord();
        char next = at(i_ + 1);
        if (next == '|') {
            emit("||");
            i_ += 2;
        } else if (next == '&') {
            emit("|&");
            i_ += 2;
        } else {
            emit("|");
            ++i_;
        }
    }

    void ampersand() {
        endWord();
        char next = at(i_ + 1);
        if (next == '&') {
            emit("&&");
            i_ += 2;
        } else if (next == '>') {
            if (at(i_ + 2) == '>') {
                emit("&>>");
                i_ += 3;
            } else {
                emit("&>");
                i_ += 2;
            }
        } else {
            emit("&");
            ++i_;
        }
    }

    void redirection(char c) {
        if (inWord_ && !word_.empty() && allNumeric(word_)) {
            // A file-descriptor number in front of the operator ("2>").
            word_.clear();
            inWord_ = false;
        } else {
            endWord();
        }
        char next = at(i_ + 1);
        if (c == '<') {
            if (next == '<') {
                emit("<<");
                i_ += at(i_ + 2) == '<' ? 3 : 2;
            } else {
                emit("<");
                ++i_;
            }
            return;
        }
        if (next == '>') {
            emit(">>");
            i_ += 2;
        } else if (next == '&') {
            // ">&2", ">&-" and the second half of "2>&1" duplicate a descriptor: no target.
            i_ += 2;
            while (i_ < text_.size()) {
                size_t length = 1;
                char32_t d = codePointAt(text_, i_, length);
                if (d != '-' && !isNumeric(d)) break;
                i_ += length;
            }
        } else if (next == '|') {
            emit(">|");
            i_ += 2;
        } else {
            emit(">");
            ++i_;
        }
    }

    // A here-document's delimiter and a here-string's word leave the stream with their
    // operator; the body lines stay, each a command of its own.
    std::vector<Token> withoutHereDocuments() {
        std::vector<Token> kept;
        kept.reserve(tokens_.size());
        bool skipWord = false;
        for (auto& token : tokens_) {
            if (token.kind == Kind::op && token.text == "<<") {
                skipWord = true;
                continue;
            }
            if (token.kind == Kind::word && skipWord) {
                skipWord = false;
                continue;
            }
            kept.push_back(std::move(token));
        }
        return kept;
    }
};

}  // namespace

bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO: return true;
        default: return false;
    }
}

bool isNumeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return true;
        default: return false;
    }
}

std::vector<Token> tokenize(std::string_view text, std::vector<std::string>& nested) {
    return Lexer(text, nested).run();
}

Scan readParen(std::string_view text, size_t start) {
    int64_t depth = 1;
    size_t j = start;
    while (j < text.size()) {
        char c = text[j];
        if (c == '\'') {
            size_t close = text.find('\'', j + 1);
            j = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (c == '"') {
            ++j;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, text.size());
            continue;
        }
        if (c == '\\') {
            j = std::min(j + 2, text.size());
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return {std::string(text.substr(start, j - start)), j + 1};
        ++j;
    }
    if (start >= text.size()) return {"", text.size()};
    return {std::string(text.substr(start)), text.size()};
}

Scan readBacktick(std::string_view text, size_t start) {
    size_t j = start;
    while (j < text.size()) {
        if (text[j] == '`') return {std::string(text.substr(start, j - start)), j + 1};
        j += text[j] == '\\' ? 2 : 1;
    }
    if (start >= text.size()) return {"", text.size()};
    return {std::string(text.substr(start)), text.size()};
}

Scan ansiEscape(std::string_view text, size_t index) {
    if (index >= text.size()) return {"", text.size()};
    char c = text[index];
    switch (c) {
        case 'n': return {"\n", index + 1};
        case 't': return {"\t", index + 1};
        case 'r': return {"\r", index + 1};
        case 'a':
        case 'b':
        case 'e':
        case 'E':
        case 'f':
        case 'v': return {"", index + 1};
        case 'x':
        case 'u':
        case 'U': {
            size_t maxDigits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            size_t j = index + 1;
            uint64_t value = 0;
            while (j < text.size() && j - index - 1 < maxDigits && isHexDigit(text[j])) {
                value = value * 16 + static_cast<uint64_t>(hexValue(text[j]));
                ++j;
            }
            if (j == index + 1) return {"", j};
            return {scalarText(value), j};
        }
        default: break;
    }
    if (c >= '0' && c <= '7') {
        size_t j = index;
        uint64_t value = 0;
        while (j < text.size() && j - index < 3 && text[j] >= '0' && text[j] <= '7') {
            value = value * 8 + static_cast<uint64_t>(text[j] - '0');
            ++j;
        }
        return {scalarText(value), j};
    }
    size_t length = 1;
    codePointAt(text, index, length);
    return {std::string(text.substr(index, length)), index + length};
}

bool isAssignment(std::string_view word) {
    size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    std::string_view name = word.substr(0, equals);
    size_t pos = 0;
    bool first = true;
    while (pos < name.size()) {
        char32_t c = Text::decodeAt(name, pos);
        if (first && isNumeric(c)) return false;
        if (c != '_' && !isLetter(c) && !isNumeric(c)) return false;
        first = false;
    }
    return true;
}

namespace {

constexpr std::array<std::string_view, 6> kDashCShells = {"sh", "bash", "zsh", "dash", "ksh", "fish"};
constexpr std::array<std::string_view, 9> kSudoArgOptions = {"-u", "-g", "-C", "-h", "-p", "-U", "-r", "-t", "-D"};
constexpr std::array<std::string_view, 4> kEnvArgOptions = {"-u", "-S", "-P", "-C"};
constexpr std::array<std::string_view, 7> kXargsArgOptions = {"-n", "-I", "-P", "-L", "-s", "-E", "-d"};
constexpr std::array<std::string_view, 8> kPlainWrappers = {"command", "builtin", "exec",  "nohup",
                                                            "time",    "caffeinate", "stdbuf", "unbuffer"};
constexpr int kMaxStripPasses = 12;

template <size_t N> bool contains(const std::array<std::string_view, N>& table, std::string_view word) {
    for (auto entry : table)
        if (entry == word) return true;
    return false;
}

bool isDashed(const std::string& word) { return !word.empty() && word.front() == '-'; }

// The script word of a "sh -c SCRIPT" style command: the word after the first "-c" or
// short-option cluster ending in "c".
const std::string* dashCScript(const ShellCommand& command) {
    const auto& argv = command.argv;
    for (size_t k = 1; k < argv.size(); ++k) {
        const std::string& w = argv[k];
        bool isDashC = w == "-c" || (isDashed(w) && w.rfind("--", 0) != 0 && w.back() == 'c');
        if (!isDashC) continue;
        return k + 1 < argv.size() ? &argv[k + 1] : nullptr;
    }
    return nullptr;
}

// One text's walk over its tokens.
class Parser {
public:
    Parser(int64_t& pipelineSeed, std::vector<ShellCommand>& commands, std::vector<std::string>& words,
           std::vector<std::string>& nested)
        : seed_(pipelineSeed), commands_(commands), words_(words), nested_(nested) {}

    void run(std::vector<Token>& tokens) {
        for (auto& token : tokens) {
            if (token.kind == Token::Kind::word) {
                word(std::move(token.text));
                continue;
            }
            const std::string& op = token.text;
            if (op == "|" || op == "|&") {
                flush();
                ++position_;
            } else if (op == "<") {
                pending_ = '<';
            } else if (op == ">" || op == ">>" || op == "&>" || op == "&>>" || op == ">|") {
                pending_ = '>';
            } else {
                flush();
                ++seed_;
                position_ = 0;
            }
        }
        flush();
        ++seed_;
    }

private:
    int64_t& seed_;
    std::vector<ShellCommand>& commands_;
    std::vector<std::string>& words_;
    std::vector<std::string>& nested_;
    std::optional<ShellCommand> current_;
    char pending_ = 0;  // '<' or '>' while a redirection waits for its target
    int64_t position_ = 0;

    ShellCommand& current() {
        if (!current_) {
            current_.emplace();
            current_->pipeline = seed_;
            current_->position = position_;
        }
        return *current_;
    }

    void word(std::string text) {
        words_.push_back(text);
        ShellCommand& command = current();
        if (pending_ == 0) {
            command.argv.push_back(std::move(text));
            return;
        }
        bool descriptor = (!text.empty() && text.front() == '&') || allNumeric(text);
        if (!descriptor) (pending_ == '<' ? command.redirIn : command.redirOut).push_back(std::move(text));
        pending_ = 0;
    }

    void flush() {
        if (!current_) return;
        ShellCommand command = std::move(*current_);
        current_.reset();
        if (command.argv.empty() && command.redirOut.empty() && command.redirIn.empty()) return;
        strip(command);
        if (command.argv.empty() && command.redirOut.empty() && command.redirIn.empty() && command.assigns.empty())
            return;
        std::string name = command.name();
        if (contains(kDashCShells, name)) {
            if (const std::string* script = dashCScript(command)) nested_.push_back(*script);
        } else if (name == "eval" && command.argv.size() > 1) {
            std::string joined;
            for (size_t k = 1; k < command.argv.size(); ++k) {
                if (k > 1) joined += ' ';
                joined += command.argv[k];
            }
            nested_.push_back(std::move(joined));
        }
        commands_.push_back(std::move(command));
    }
};

}  // namespace

ParsedShell parse(std::string_view text) {
    ParsedShell parsed;
    parsed.raw = std::string(text);
    int64_t seed = 0;
    parse(text, 0, seed, parsed.commands, parsed.allWords);
    return parsed;
}

void parse(std::string_view text, int depth, int64_t& pipelineSeed, std::vector<ShellCommand>& commands,
           std::vector<std::string>& words) {
    if (depth > maxDepth) return;
    std::vector<std::string> nested;
    std::vector<Token> tokens = tokenize(text, nested);
    Parser(pipelineSeed, commands, words, nested).run(tokens);
    // Nested texts are parsed after every command of their own line, each one whole before
    // the next.
    for (size_t k = 0; k < nested.size(); ++k) parse(nested[k], depth + 1, pipelineSeed, commands, words);
}

void strip(ShellCommand& command) {
    std::vector<std::string>& w = command.argv;
    size_t s = 0;  // words before s are peeled off
    bool wrapperSeen = false;
    auto startsDashed = [&] { return s < w.size() && isDashed(w[s]); };
    for (int pass = 0; pass < kMaxStripPasses && s < w.size(); ++pass) {
        if (isAssignment(w[s])) {
            for (; s < w.size() && isAssignment(w[s]); ++s)
                if (!wrapperSeen) command.assigns.push_back(w[s]);
            continue;
        }
        std::string n = Paths::lastComponent(w[s]);
        if (n == "sudo" || n == "doas") {
            command.viaSudo = true;
            ++s;
            while (startsDashed()) {
                const std::string& option = w[s++];
                if (contains(kSudoArgOptions, option) && s < w.size()) ++s;
                if (option == "--") break;
            }
        } else if (n == "env") {
            if (s + 1 == w.size()) break;
            ++s;
            while (s < w.size() && (isDashed(w[s]) || isAssignment(w[s]))) {
                const std::string& option = w[s++];
                if (contains(kEnvArgOptions, option) && s < w.size()) ++s;
            }
            if (s == w.size()) {
                w = {"env"};
                return;
            }
        } else if (contains(kPlainWrappers, n)) {
            ++s;
            while (startsDashed()) ++s;
        } else if (n == "nice" || n == "ionice") {
            ++s;
            while (startsDashed()) {
                const std::string& option = w[s++];
                if (option == "-n" && s < w.size()) ++s;
            }
        } else if (n == "timeout" || n == "gtimeout") {
            ++s;
            while (startsDashed()) ++s;
            if (s < w.size()) ++s;
        } else if (n == "xargs") {
            command.viaXargs = true;
            ++s;
            while (startsDashed()) {
                const std::string& option = w[s++];
                if (contains(kXargsArgOptions, option) && s < w.size()) ++s;
            }
            if (s == w.size()) {
                // What xargs runs when it is given no program.
                w = {"echo"};
                s = 0;
            }
        } else {
            break;
        }
        wrapperSeen = true;
    }
    w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(s));
}

}  // namespace brask::ShellLexer
