#include "shell/ShellLexer.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utf8proc.h>

#include "model/Paths.h"
#include "shell/BraceExpansion.h"
#include "shell/ShellScripts.h"
#include "shell/ShellWrappers.h"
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

// Bytes that end an unquoted word (a here-document delimiter stops at them too).
bool isMetaByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' ||
           c == '(' || c == ')';
}

// A here-document waiting for the end of its line: the delimiter with its quotes removed.
struct HereDocument {
    std::string delimiter;
    bool stripTabs = false;  // "<<-"
};

// Reads the delimiter word after "<<" or "<<-" (pos just after the operator).
std::optional<HereDocument> readHereDelimiter(std::string_view text, size_t pos, bool stripTabs, size_t& next) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    HereDocument here{"", stripTabs};
    bool read = false;
    while (pos < text.size() && !isMetaByte(text[pos])) {
        char c = text[pos];
        read = true;
        if (c == '\'') {
            size_t close = text.find('\'', pos + 1);
            size_t stop = close == std::string_view::npos ? text.size() : close;
            here.delimiter.append(text.substr(pos + 1, stop - pos - 1));
            pos = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '"') {
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
                here.delimiter += text[pos++];
            }
            pos = std::min(pos + 1, text.size());
        } else if (c == '\\' && pos + 1 < text.size()) {
            here.delimiter += text[pos + 1];
            pos += 2;
        } else {
            here.delimiter += c;
            ++pos;
        }
    }
    next = pos;
    if (!read) return std::nullopt;
    return here;
}

// The body of a here-document that starts at `start` (the line after its operator's line):
// its end, and in `next` the index after the delimiter line. Without that line the body
// runs to the end of the text, as in a shell.
size_t hereBodyEnd(std::string_view text, size_t start, const HereDocument& here, size_t& next) {
    size_t pos = start;
    while (pos < text.size()) {
        size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(pos, lineEnd - pos);
        if (here.stripTabs)
            while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
        if (line == here.delimiter) {
            next = std::min(lineEnd + 1, text.size());
            return pos;
        }
        pos = lineEnd + 1;
    }
    next = text.size();
    return text.size();
}

// Here-document bodies inside bodies are read to this depth; deeper ones are lexed as lines.
constexpr int kMaxHereDepth = 8;

// One scan of a line. Holds the state of the scan; the text is only read.
class Lexer {
public:
    Lexer(std::string_view text, std::vector<std::string>& nested, int hereDepth = 0)
        : text_(text), nested_(nested), hereDepth_(hereDepth) {}

    std::vector<Token> run() {
        // Room for a token per four bytes, about what long lines hold: grown by doublings, the
        // list of a long line would pass through twice its size in memory, and every page of
        // fresh memory costs the hook a fault.
        tokens_.reserve(text_.size() / 4 + 1);
        while (i_ < text_.size()) step();
        endWord();
        return std::move(tokens_);
    }

private:
    std::string_view text_;
    std::vector<std::string>& nested_;
    int hereDepth_;
    size_t i_ = 0;
    std::string word_;
    bool inWord_ = false;
    std::vector<Token> tokens_;
    std::vector<uint32_t> splits_;  // unquoted expansions of the word in progress
    // Marks per byte, kept from the first unquoted "{" of the word on (brace expansion).
    std::string marks_;
    bool marking_ = false;
    int dollarBraces_ = 0;  // "${" open in the word, whose "}" is no brace syntax
    size_t braceWordsLeft_ = maxBraceWordsPerText;
    std::vector<HereDocument> hereDocuments_;

    char at(size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
    bool has(size_t index) const { return index < text_.size(); }

    void endWord() {
        if (inWord_) {
            if (marking_) {
                emitMarked();
            } else {
                tokens_.push_back(Token{Kind::word, std::move(word_), std::move(splits_)});
            }
        }
        word_.clear();
        splits_.clear();
        marks_.clear();
        marking_ = false;
        dollarBraces_ = 0;
        inWord_ = false;
    }

    // A word with brace syntax: the words of its brace expansion, or, past the bound, the
    // word with each expression as a wildcard.
    void emitMarked() {
        MarkedWord marked{std::move(word_), std::move(marks_)};
        std::vector<MarkedWord> words;
        if (auto made = expandBraces(marked, braceWordsLeft_); made && made->size() <= braceWordsLeft_)
            words = std::move(*made);
        else words.push_back(bracesAsWildcards(marked));
        braceWordsLeft_ -= std::min(braceWordsLeft_, words.size());
        for (auto& made : words) {
            std::vector<uint32_t> splits;
            for (size_t k = 0; k < made.marks.size(); ++k)
                if (made.marks[k] == '$') splits.push_back(static_cast<uint32_t>(k));
            tokens_.push_back(Token{Kind::word, std::move(made.text), std::move(splits)});
        }
    }

    void emit(std::string_view op) { tokens_.push_back(Token::op(std::string(op))); }

    // Text that belongs to the word, quoted or not.
    void put(std::string_view text, bool quoted) {
        word_.append(text);
        inWord_ = true;
        if (!marking_) return;
        if (quoted) {
            marks_.append(text.size(), 'q');
            return;
        }
        for (char c : text) marks_ += c == ',' ? ',' : 'u';
    }
    void put(char c, bool quoted) { put(std::string_view(&c, 1), quoted); }

    // An unquoted "$" or backquote begins at the end of the word.
    void markExpansion() {
        splits_.push_back(static_cast<uint32_t>(word_.size()));
    }
    void markedAs(size_t offset, char mark) {
        if (marking_ && offset < marks_.size()) marks_[offset] = mark;
    }

    void startMarking() {
        if (marking_) return;
        marking_ = true;
        marks_.assign(word_.size(), 'u');
        for (uint32_t offset : splits_)
            if (offset < marks_.size()) marks_[offset] = '$';
    }

    void step() {
        char c = text_[i_];
        switch (c) {
            case ' ':
            case '\t': endWord(); ++i_; return;
            case '\n':
                endWord();
                emit(";");
                ++i_;
                if (!hereDocuments_.empty()) hereDocumentBodies();
                return;
            case ';': semicolon(); return;
            case '#':
                if (inWord_) break;
                while (i_ < text_.size() && text_[i_] != '\n') ++i_;
                return;
            case '\'': singleQuoted(); return;
            case '"': doubleQuoted(i_ + 1); return;
            case '\\': backslash(); return;
            case '$': dollar(); return;
            case '`': {
                size_t offset = word_.size();
                markExpansion();
                i_ = backquoted(i_ + 1, false);
                markedAs(offset, '$');
                return;
            }
            case '|': pipe(); return;
            case '&': ampersand(); return;
            case '<':
            case '>':
                if (at(i_ + 1) == '(') return processSubstitution();
                redirection(c);
                return;
            case '(': openParen(); return;
            case ')': endWord(); emit(")"); ++i_; return;
            case '{':
                startMarking();
                put('{', false);
                markedAs(word_.size() - 1, '{');
                ++i_;
                return;
            case '}':
                put('}', false);
                if (dollarBraces_ > 0) --dollarBraces_;
                else markedAs(word_.size() - 1, '}');
                ++i_;
                return;
            default: break;
        }
        // The character joins the word, with the run of characters after it that mean
        // nothing to the shell: a long line is mostly such runs.
        size_t end = i_ + 1;
        while (end < text_.size() && isPlainByte(text_[end])) ++end;
        put(text_.substr(i_, end - i_), false);
        i_ = end;
    }

    void semicolon() {
        endWord();
        if (at(i_ + 1) == ';') {
            emit(";;");
            i_ += at(i_ + 2) == '&' ? 3 : 2;
        } else if (at(i_ + 1) == '&') {
            emit(";;");
            i_ += 2;
        } else {
            emit(";");
            ++i_;
        }
    }

    // "(" opens a subshell; "()" after a name, blanks allowed between, defines a function.
    // Inside a word any other "(" is an ordinary character.
    void openParen() {
        size_t j = i_ + 1;
        while (j < text_.size() && (text_[j] == ' ' || text_[j] == '\t')) ++j;
        if (at(j) == ')') {
            endWord();
            emit("()");
            i_ = j + 1;
            return;
        }
        if (inWord_) {
            put('(', false);
            ++i_;
            return;
        }
        emit("(");
        ++i_;
    }

    void dollar() {
        char next = at(i_ + 1);
        if (next == '\'') return ansiQuoted();
        if (next == '"') return doubleQuoted(i_ + 2);  // $"…" reads like "…"
        if (next == '(') return dollarParen();
        if (next == '{') {
            markExpansion();
            size_t offset = word_.size();
            put("${", false);
            markedAs(offset, '$');
            ++dollarBraces_;
            i_ += 2;
            return;
        }
        size_t offset = word_.size();
        if (has(i_ + 1) && !isMetaByte(next) && next != '\\') markExpansion();
        put('$', false);
        if (!splits_.empty() && splits_.back() == offset) markedAs(offset, '$');
        ++i_;
    }

    void singleQuoted() {
        size_t close = text_.find('\'', i_ + 1);
        size_t end = close == std::string_view::npos ? text_.size() : close;
        // Inside "${", an array subscript is counted with: quotes there hide no command
        // substitution («${a['$(…)']}»).
        if (dollarBraces_ > 0) arithmeticSubstitutions(text_.substr(i_ + 1, end - i_ - 1));
        put(text_.substr(i_ + 1, end - i_ - 1), true);
        i_ = close == std::string_view::npos ? text_.size() : close + 1;
        inWord_ = true;
    }

    // From `start`, just after the opening quote.
    void doubleQuoted(size_t start) {
        inWord_ = true;
        size_t j = start;
        while (j < text_.size()) {
            char c = text_[j];
            if (c == '"') {
                ++j;
                break;
            }
            if (c == '\\') {
                char next = at(j + 1);
                if (has(j + 1) && (next == '"' || next == '\\' || next == '$' || next == '`')) {
                    put(next, true);
                    j += 2;
                } else if (next == '\n') {
                    j += 2;  // a line continuation, as outside quotes
                } else {
                    put('\\', true);
                    ++j;
                }
                continue;
            }
            if (c == '$' && at(j + 1) == '(') {
                j = substitution(j + 2, true);
                continue;
            }
            if (c == '`') {
                j = backquoted(j + 1, true);
                continue;
            }
            size_t end = j + 1;
            while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' && text_[end] != '$' &&
                   text_[end] != '`')
                ++end;
            put(text_.substr(j, end - j), true);
            j = end;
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
        if (text_[i_ + 1] != '\n') {
            size_t length = 1;
            codePointAt(text_, i_ + 1, length);
            put(text_.substr(i_ + 1, length), true);
            i_ += 1 + length;
            return;
        }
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
                put(escape.text, true);
                j = escape.next;
                continue;
            }
            put(c, true);
            ++j;
        }
        i_ = j;
    }

    // "$(" at i_: a command substitution, or an arithmetic expansion when "$((".
    void dollarParen() {
        size_t offset = word_.size();
        markExpansion();
        if (at(i_ + 2) == '(') {
            Scan inner = readParen(text_, i_ + 2, true);
            put("$(" + inner.text + ")", false);
            arithmeticSubstitutions(inner.text);
            // «$((cmd) )», «$((cmd); cmd)»: without "))" at its end bash reads it again as a
            // command substitution holding a subshell, and runs it.
            if (readParen(inner.text, 1, true).next != inner.text.size()) nested_.push_back(inner.text);
            i_ = inner.next;
        } else {
            i_ = substitution(i_ + 2, false);
        }
        markedAs(offset, '$');
    }

    void arithmeticSubstitutions(std::string_view text) {
        for (auto& inner : ShellLexer::arithmeticSubstitutions(text)) nested_.push_back(std::move(inner));
    }

    // Reads a "$(" substitution whose text starts at `start` into the word and the queue.
    size_t substitution(size_t start, bool quoted) {
        Scan inner = readParen(text_, start);
        put("$(" + inner.text + ")", quoted);
        nested_.push_back(std::move(inner.text));
        return inner.next;
    }

    size_t backquoted(size_t start, bool quoted) {
        Scan inner = readBacktick(text_, start);
        put("`" + inner.text + "`", quoted);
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
            splits_.clear();
            marks_.clear();
            marking_ = false;
            inWord_ = false;
        } else {
            endWord();
        }
        char next = at(i_ + 1);
        if (c == '<') {
            if (next == '<' && at(i_ + 2) == '<') {
                emit("<<<");
                i_ += 3;
            } else if (next == '<') {
                hereDocument();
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
            duplication();
        } else if (next == '|') {
            emit(">|");
            i_ += 2;
        } else {
            emit(">");
            ++i_;
        }
    }

    // ">&": a descriptor number or "-" after it duplicates a descriptor ("2>&1", ">&-");
    // any other word is a file that gets both outputs.
    void duplication() {
        size_t j = i_ + 2;
        while (j < text_.size() && (text_[j] == ' ' || text_[j] == '\t')) ++j;
        size_t end = j;
        while (end < text_.size()) {
            size_t length = 1;
            char32_t d = codePointAt(text_, end, length);
            if (d != '-' && !isNumeric(d)) break;
            end += length;
        }
        bool descriptor = end == text_.size() || isMetaByte(text_[end]);
        if (descriptor || j == text_.size() || isMetaByte(text_[j])) {
            i_ = descriptor ? end : j;
            return;
        }
        emit(">");
        i_ = j;
    }

    // "<<" or "<<-" at i_: the delimiter is read now, the body after the end of the line.
    void hereDocument() {
        bool stripTabs = at(i_ + 2) == '-';
        size_t next = i_ + (stripTabs ? 3 : 2);
        if (auto here = readHereDelimiter(text_, next, stripTabs, next)) {
            if (hereDepth_ < kMaxHereDepth) hereDocuments_.push_back(std::move(*here));
        }
        i_ = next;
    }

    // At the start of the line after one that opened here-documents: each body in turn,
    // as commands of its own between "(" and ")".
    void hereDocumentBodies() {
        std::vector<HereDocument> pending = std::move(hereDocuments_);
        hereDocuments_.clear();
        for (const auto& here : pending) {
            size_t next = i_;
            size_t end = hereBodyEnd(text_, i_, here, next);
            std::vector<Token> body = Lexer(text_.substr(i_, end - i_), nested_, hereDepth_ + 1).run();
            emit("(");
            int depth = 0;
            for (auto& token : body) {
                if (token.isOp() && token.text == "(") ++depth;
                if (token.isOp() && token.text == ")") {
                    // A ")" the body does not open cannot close what lies around it.
                    if (depth == 0) {
                        emit(";");
                        continue;
                    }
                    --depth;
                }
                tokens_.push_back(std::move(token));
            }
            for (; depth > 0; --depth) emit(")");
            emit(")");
            i_ = next;
        }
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

namespace {

// Finds where a substitution ends the way the shell's grammar does: a ")" closes it only
// where it ends the list that the substitution opened, not where it ends a case pattern, a
// quoted or commented text, a "${…}", a nested substitution or a here-document's body. One
// pass with a stack of what is open, so that no nesting is read twice and none is deep in
// the program's own stack.
class SubstitutionEnd {
public:
    SubstitutionEnd(std::string_view text, bool arithmetic) : text_(text) {
        frames_.reserve(16);
        push(arithmetic ? Kind::arithmetic : Kind::list, arithmetic ? 1 : 0);
    }

    // The index of the closing ")", or the end of the text.
    size_t from(size_t start) {
        j_ = start;
        while (j_ < text_.size()) {
            if (step()) return j_;
        }
        return text_.size();
    }

private:
    // What is open: a command list (the substitution's own, a subshell's, a nested
    // substitution's), an arithmetic text, a "${…}", a double-quoted text, or a case command
    // in one of its parts.
    enum class Kind : uint8_t { list, arithmetic, parameter, doubleQuoted, caseSubject, caseIn, casePattern, caseBody };
    struct Frame {
        Kind kind = Kind::list;
        bool commandStart = true;    // the next word is where a command begins
        bool afterTime = false;      // the word before was "time", whose "-p" keeps the place
        bool patternStart = false;   // no word of the case pattern read yet
        bool inWord = false;
        bool plainWord = false;      // the word holds no quote, escape or expansion
        uint32_t parens = 0;         // of an arithmetic text: the parentheses open in it
        size_t wordBegin = 0;
    };

    std::string_view text_;
    std::vector<Frame> frames_;
    std::vector<HereDocument> hereDocuments_;
    size_t j_ = 0;

    Frame& top() { return frames_.back(); }
    char at(size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
    bool listLike(Kind kind) const {
        return kind != Kind::arithmetic && kind != Kind::parameter && kind != Kind::doubleQuoted;
    }

    void push(Kind kind, uint32_t parens = 0) {
        Frame& frame = frames_.emplace_back();
        frame.kind = kind;
        frame.parens = parens;
    }

    // Leaves the innermost frame; true when that closes the substitution itself.
    bool pop() {
        frames_.pop_back();
        return frames_.empty();
    }

    void beginWord(bool plain) {
        Frame& frame = top();
        if (!frame.inWord) {
            frame.inWord = true;
            frame.plainWord = plain;
            frame.wordBegin = j_;
        } else if (!plain) {
            frame.plainWord = false;
        }
    }

    // The word in progress ends at j_: a reserved word where a command begins opens or
    // closes a case, or keeps the place of a command begun.
    void endWord() {
        Frame& frame = top();
        if (!frame.inWord) return;
        frame.inWord = false;
        const std::string_view word =
            frame.plainWord ? text_.substr(frame.wordBegin, j_ - frame.wordBegin) : std::string_view();
        switch (frame.kind) {
            case Kind::caseSubject: frame.kind = Kind::caseIn; return;
            case Kind::caseIn:
                if (word == "in") {
                    frame.kind = Kind::casePattern;
                    frame.patternStart = true;
                    return;
                }
                frames_.pop_back();  // no case after all
                return;
            case Kind::casePattern: {
                const bool first = frame.patternStart;
                frame.patternStart = false;
                if (first && word == "esac") closeCase();
                return;
            }
            case Kind::list:
            case Kind::caseBody: break;
            default: return;
        }
        if (!frame.commandStart) return;
        const bool afterTime = frame.afterTime;
        frame.afterTime = false;
        switch (keywordOf(word)) {
            case Keyword::caseWord:
                frame.commandStart = false;
                push(Kind::caseSubject);
                return;
            case Keyword::esac:
                if (frame.kind == Kind::caseBody) return closeCase();
                frame.commandStart = false;
                return;
            case Keyword::time: frame.afterTime = true; return;
            case Keyword::keepsStart: return;
            case Keyword::timeOption: frame.commandStart = afterTime; return;
            case Keyword::none: frame.commandStart = false; return;
        }
    }

    // What a word where a command begins does to the scan: told from its length and first
    // byte for nearly every word.
    enum class Keyword { none, caseWord, esac, time, keepsStart, timeOption };
    static Keyword keywordOf(std::string_view w) {
        switch (w.size()) {
            case 1: return w[0] == '!' || w[0] == '{' ? Keyword::keepsStart : Keyword::none;
            case 2:
                if (Text::is(w, "if") || Text::is(w, "do")) return Keyword::keepsStart;
                return Text::is(w, "-p") || Text::is(w, "--") ? Keyword::timeOption : Keyword::none;
            case 4:
                switch (w[0]) {
                    case 'c': return Text::is(w, "case") ? Keyword::caseWord : Keyword::none;
                    case 'e':
                        if (Text::is(w, "esac")) return Keyword::esac;
                        return Text::is(w, "else") || Text::is(w, "elif") ? Keyword::keepsStart : Keyword::none;
                    case 't':
                        if (Text::is(w, "time")) return Keyword::time;
                        return Text::is(w, "then") ? Keyword::keepsStart : Keyword::none;
                    default: return Keyword::none;
                }
            case 5: return Text::is(w, "while") || Text::is(w, "until") ? Keyword::keepsStart : Keyword::none;
            default: return Keyword::none;
        }
    }

    void closeCase() {
        frames_.pop_back();
        if (!frames_.empty()) top().commandStart = false;
    }

    // At a line feed: the bodies of the here-documents the line opened are passed over.
    void lineFeed() {
        ++j_;
        Frame& frame = top();
        if (frame.kind == Kind::list || frame.kind == Kind::caseBody) {
            frame.commandStart = true;
            frame.afterTime = false;
        }
        if (hereDocuments_.empty()) return;
        size_t next = j_;
        for (const auto& here : hereDocuments_) hereBodyEnd(text_, next, here, next);
        hereDocuments_.clear();
        j_ = next;
    }

    void skipSingleQuoted() {
        size_t close = text_.find('\'', j_ + 1);
        j_ = close == std::string_view::npos ? text_.size() : close + 1;
    }

    // $'…', where a backslash escapes the quote.
    void skipAnsiQuoted() {
        size_t k = j_ + 2;
        while (k < text_.size() && text_[k] != '\'') k += text_[k] == '\\' ? 2 : 1;
        j_ = std::min(k + 1, text_.size());
    }

    void skipBackquoted() { j_ = readBacktick(text_, j_ + 1).next; }

    // "$" at j_ in a frame where expansions open: true when it opened one.
    bool dollar() {
        const char next = at(j_ + 1);
        if (next == '(') {
            if (at(j_ + 2) == '(') {
                push(Kind::arithmetic, 2);
                j_ += 3;
            } else {
                push(Kind::list);
                j_ += 2;
            }
            return true;
        }
        if (next == '{') {
            push(Kind::parameter);
            j_ += 2;
            return true;
        }
        return false;
    }

    // One step; true when it found the closing ")".
    bool step() {
        const Kind kind = top().kind;
        if (kind == Kind::doubleQuoted) return doubleQuotedStep();
        if (kind == Kind::parameter || kind == Kind::arithmetic) return expressionStep(kind);
        return listStep();
    }

    bool doubleQuotedStep() {
        const char c = text_[j_];
        if (c == '"') {
            ++j_;
            return pop();
        }
        if (c == '\\') {
            j_ = std::min(j_ + 2, text_.size());
        } else if (c == '`') {
            skipBackquoted();
        } else if (c != '$' || !dollar()) {
            ++j_;
            while (j_ < text_.size() && text_[j_] != '"' && text_[j_] != '\\' && text_[j_] != '`' && text_[j_] != '$')
                ++j_;
        }
        return false;
    }

    // Inside "${…}" or an arithmetic text: quotes and expansions nest, parentheses count.
    bool expressionStep(Kind kind) {
        const char c = text_[j_];
        switch (c) {
            case '\\': j_ = std::min(j_ + 2, text_.size()); return false;
            case '\'': skipSingleQuoted(); return false;
            case '"': push(Kind::doubleQuoted); ++j_; return false;
            case '`': skipBackquoted(); return false;
            case '$':
                if (!dollar()) ++j_;
                return false;
            default: break;
        }
        const bool closes = kind == Kind::parameter ? c == '}' : c == ')' && top().parens == 1;
        if (kind == Kind::arithmetic && c == '(') ++top().parens;
        if (kind == Kind::arithmetic && c == ')') --top().parens;
        if (closes && pop()) return true;  // j_ stays at the closing ")"
        ++j_;
        return false;
    }

    bool listStep() {
        const char c = text_[j_];
        Frame& frame = top();
        switch (c) {
            case ' ':
            case '\t': endWord(); ++j_; return false;
            case '\n': endWord(); lineFeed(); return false;
            case '#':
                if (frame.inWord) break;
                while (j_ < text_.size() && text_[j_] != '\n') ++j_;
                return false;
            case '\'': beginWord(false); skipSingleQuoted(); return false;
            case '"': beginWord(false); push(Kind::doubleQuoted); ++j_; return false;
            case '\\': beginWord(false); j_ = std::min(j_ + 2, text_.size()); return false;
            case '`': beginWord(false); skipBackquoted(); return false;
            case '$':
                beginWord(false);
                if (at(j_ + 1) == '\'') return skipAnsiQuoted(), false;
                if (at(j_ + 1) == '"') {
                    push(Kind::doubleQuoted);
                    j_ += 2;
                    return false;
                }
                if (!dollar()) ++j_;
                return false;
            case '(': return openParen();
            case ')': return closeParen();
            case ';': return semicolon();
            case '&':
                endWord();
                if (at(j_ + 1) == '>') return redirection();
                top().commandStart = true;
                j_ += at(j_ + 1) == '&' ? 2 : 1;
                return false;
            case '|':
                endWord();
                if (top().kind != Kind::casePattern) top().commandStart = true;
                j_ += at(j_ + 1) == '|' || at(j_ + 1) == '&' ? 2 : 1;
                return false;
            case '<':
            case '>':
                if (at(j_ + 1) == '(') {
                    beginWord(false);
                    push(Kind::list);
                    j_ += 2;
                    return false;
                }
                endWord();
                return redirection();
            default: break;
        }
        beginWord(true);
        // With the run of bytes after it that mean nothing here.
        ++j_;
        while (j_ < text_.size() && isPlainByte(text_[j_])) ++j_;
        return false;
    }

    bool openParen() {
        Frame& frame = top();
        if (frame.inWord) {
            // A pattern group («@(a|b)») or a function's "()": it balances.
            frame.plainWord = false;
            push(Kind::list);
            ++j_;
            return false;
        }
        if (frame.kind == Kind::casePattern && frame.patternStart) {
            ++j_;  // the "(" a pattern may begin with
            return false;
        }
        const bool arithmetic = frame.commandStart && at(j_ + 1) == '(';
        frame.commandStart = false;
        if (arithmetic) {
            push(Kind::arithmetic, 2);
            j_ += 2;
            return false;
        }
        push(Kind::list);
        ++j_;
        return false;
    }

    bool closeParen() {
        endWord();
        Frame& frame = top();
        switch (frame.kind) {
            case Kind::casePattern:
                frame.kind = Kind::caseBody;
                frame.commandStart = true;
                ++j_;
                return false;
            case Kind::caseSubject:
            case Kind::caseIn:
            case Kind::caseBody:
                // A case left open: the ")" is the enclosing list's.
                frames_.pop_back();
                return frames_.empty();
            default: break;
        }
        ++j_;
        if (pop()) {
            --j_;
            return true;
        }
        if (listLike(top().kind) && !top().inWord) top().commandStart = false;
        return false;
    }

    bool semicolon() {
        endWord();
        Frame& frame = top();
        const char next = at(j_ + 1);
        if (next == ';' || next == '&') {
            j_ += next == ';' && at(j_ + 2) == '&' ? 3 : 2;
            if (frame.kind == Kind::caseBody) {
                frame.kind = Kind::casePattern;
                frame.patternStart = true;
                return false;
            }
        } else {
            ++j_;
        }
        frame.commandStart = true;
        frame.afterTime = false;
        return false;
    }

    // A redirection operator at j_; its target word is no command's first.
    bool redirection() {
        Frame& frame = top();
        frame.commandStart = false;
        if (text_[j_] == '<' && at(j_ + 1) == '<') {
            if (at(j_ + 2) == '<') {
                j_ += 3;
                return false;
            }
            const bool stripTabs = at(j_ + 2) == '-';
            size_t next = j_ + (stripTabs ? 3 : 2);
            if (auto here = readHereDelimiter(text_, next, stripTabs, next)) hereDocuments_.push_back(std::move(*here));
            j_ = next;
            return false;
        }
        ++j_;
        if (at(j_) == '>' || at(j_) == '&' || at(j_) == '|') ++j_;
        return false;
    }
};

}  // namespace

namespace {

// What a byte is to counting parentheses: one of them, one after which counting may not
// find where the shell closes a substitution (quotes, escapes, comments, "${",
// here-documents, the "c" of a case), or nothing.
enum class ParenByte : uint8_t { other, open, close, hard };
constexpr std::array<ParenByte, 256> kParenBytes = [] {
    std::array<ParenByte, 256> table{};
    table['('] = ParenByte::open;
    table[')'] = ParenByte::close;
    for (unsigned char c : std::string_view("'\"\\`#{<c")) table[c] = ParenByte::hard;
    return table;
}();

// The ")" that balances the parentheses from `start`, when nothing on the way could make the
// shell close the substitution elsewhere; nothing otherwise. Most substitutions are such,
// and are read at once.
std::optional<size_t> balancedParen(std::string_view text, size_t start) {
    size_t depth = 1;
    const char* bytes = text.data();
    for (size_t j = start; j < text.size(); ++j) {
        switch (kParenBytes[static_cast<unsigned char>(bytes[j])]) {
            case ParenByte::other: break;
            case ParenByte::open: ++depth; break;
            case ParenByte::close:
                if (--depth == 0) return j;
                break;
            case ParenByte::hard:
                if (bytes[j] != 'c' || (j + 3 < text.size() && bytes[j + 1] == 'a' && bytes[j + 2] == 's' &&
                                        bytes[j + 3] == 'e'))
                    return std::nullopt;
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

Scan readParen(std::string_view text, size_t start, bool arithmetic) {
    if (start >= text.size()) return {"", text.size()};
    const auto balanced = balancedParen(text, start);
    const size_t close = balanced ? *balanced : SubstitutionEnd(text, arithmetic).from(start);
    if (close >= text.size()) return {std::string(text.substr(start)), text.size()};
    return {std::string(text.substr(start, close - start)), close + 1};
}

std::vector<std::string> arithmeticSubstitutions(std::string_view text) {
    std::vector<std::string> found;
    for (size_t j = 0; j < text.size();) {
        const char c = text[j];
        if (c == '\\') {
            j += 2;
        } else if (c == '`') {
            Scan inner = readBacktick(text, j + 1);
            found.push_back(std::move(inner.text));
            j = inner.next;
        } else if (c == '$' && j + 1 < text.size() && text[j + 1] == '(' &&
                   (j + 2 >= text.size() || text[j + 2] != '(')) {
            Scan inner = readParen(text, j + 2);
            found.push_back(std::move(inner.text));
            j = inner.next;
        } else {
            ++j;
        }
    }
    return found;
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

// Compound commands nested deeper than this inside one text are still parsed, but their
// folder scope and pipeline stages are no longer told apart.
constexpr size_t kMaxFrames = 16;

bool hasContent(std::string_view text) {
    return text.find_first_not_of(" \t\n;") != std::string_view::npos;
}

// ---- Parser ------------------------------------------------------------------------------

// What an operator does to the parse.
enum class Op { separator, andIf, orIf, background, pipe, input, output, hereString, function, open, close, caseEnd };

Op opKind(std::string_view op) {
    switch (op.front()) {
        case '|':
            if (op == "||") return Op::orIf;
            return Op::pipe;  // "|" and "|&"
        case '&':
            if (op == "&&") return Op::andIf;
            return op == "&" ? Op::background : Op::output;  // "&>", "&>>"
        case '>': return Op::output;  // ">", ">>", ">|"
        case '<': return op == "<<<" ? Op::hereString : Op::input;
        case '(': return op == "()" ? Op::function : Op::open;
        case ')': return Op::close;
        case ';': return op == ";;" ? Op::caseEnd : Op::separator;
        default: return Op::separator;
    }
}

// What a reserved word does where a command begins.
enum class Reserved {
    none, skip, ifWord, loopWord, group, fi, done, groupEnd, esac, function, coproc, loopHeader, caseHeader,
    condition, time
};

// Looked at once for the first word of every command: the first byte rules out nearly all.
Reserved reservedKind(std::string_view w) {
    if (w.empty() || w.size() > 8) return Reserved::none;
    switch (w.front()) {
        case '!': return w.size() == 1 ? Reserved::skip : Reserved::none;
        case '{': return w.size() == 1 ? Reserved::group : Reserved::none;
        case '}': return w.size() == 1 ? Reserved::groupEnd : Reserved::none;
        case '[': return Text::is(w, "[[") ? Reserved::condition : Reserved::none;
        case 't':
            if (Text::is(w, "then")) return Reserved::skip;
            return Text::is(w, "time") ? Reserved::time : Reserved::none;
        case 'e':
            if (Text::is(w, "else") || Text::is(w, "elif")) return Reserved::skip;
            return Text::is(w, "esac") ? Reserved::esac : Reserved::none;
        case 'd':
            if (Text::is(w, "do")) return Reserved::skip;
            return Text::is(w, "done") ? Reserved::done : Reserved::none;
        case 'i': return Text::is(w, "if") ? Reserved::ifWord : Reserved::none;
        case 'w': return Text::is(w, "while") ? Reserved::loopWord : Reserved::none;
        case 'u': return Text::is(w, "until") ? Reserved::loopWord : Reserved::none;
        case 'f':
            if (Text::is(w, "fi")) return Reserved::fi;
            if (Text::is(w, "for")) return Reserved::loopHeader;
            return Text::is(w, "function") ? Reserved::function : Reserved::none;
        case 'c':
            if (Text::is(w, "case")) return Reserved::caseHeader;
            return Text::is(w, "coproc") ? Reserved::coproc : Reserved::none;
        case 's': return Text::is(w, "select") ? Reserved::loopHeader : Reserved::none;
        default: return Reserved::none;
    }
}


// One text's walk over its tokens.
class Parser {
public:
    Parser(ParseState& state, std::vector<ShellCommand>& commands, std::vector<std::string>& words,
           std::vector<std::string>& nested, std::vector<int64_t> baseScopes)
        : state_(state), commands_(commands), words_(words), nested_(nested), scopePath_(std::move(baseScopes)),
          pipeline_(state.pipelineSeed) {
        frames_.push_back(Frame{Frame::Kind::top, commands_.size(), commands_.size()});
    }

    void run(std::vector<Token>& tokens) {
        tokens_ = &tokens;
        for (k_ = 0; k_ < tokens.size(); ++k_) {
            Token& token = tokens[k_];
            if (token.kind == Token::Kind::word) word(token);
            else op(token.text);
        }
        flush();
        ++state_.pipelineSeed;
    }

private:
    struct Frame {
        enum class Kind { top, subshell, group, ifBlock, loop, caseBlock };
        Kind kind;
        size_t listStart;   // first command of the current list (ended by ";", "&", a line feed)
        size_t stageStart;  // first command of the current pipeline stage
        bool casePattern = false;  // a case block waiting for a pattern's ")"
        // The place in the pipeline around it that the compound command takes: the stages
        // after it go on from there once it ends.
        PipeStage outer = {};
        // The stage of a pipeline the commands inside stand in (ShellCommand::stage).
        std::optional<PipeStage> stage = {};
    };

    ParseState& state_;
    std::vector<ShellCommand>& commands_;
    std::vector<std::string>& words_;
    std::vector<std::string>& nested_;
    std::vector<int64_t> scopePath_;  // the scopes a command made now runs in
    std::vector<Frame> frames_;
    std::vector<Token>* tokens_ = nullptr;
    size_t k_ = 0;
    std::optional<ShellCommand> current_;
    std::vector<std::string> hereStrings_;  // of the current command
    char pending_ = 0;  // '<', '>' or 'h' (a here-string) while a redirection waits for its word
    int64_t pipeline_;  // the number of the pipeline a command made now belongs to
    int64_t position_ = 0;
    bool skipName_ = false;     // the word after "function" names it
    bool caseWord_ = false;     // the word after "case"
    bool caseIn_ = false;       // "in" of a case may follow
    bool condition_ = false;    // inside "[[ … ]]"
    bool timeOptions_ = false;  // after the reserved word time: its options, up to a "!"
    // The commands whose output pipedText may tell, by their place: indices in commands_.
    std::map<PipeStage, size_t> printers_;

    Frame& top() { return frames_.back(); }

    ShellCommand& current() {
        if (!current_) {
            current_.emplace();
            current_->pipeline = pipeline_;
            current_->position = position_;
            current_->scopes = scopePath_;
            current_->stage = top().stage;
            // Room made once for its words: a command can have twenty thousand, and a list
            // grown by doublings passes through twice its size in fresh memory.
            current_->argv.reserve(wordsAhead());
        }
        return *current_;
    }

    // The words from the current token up to the operator that ends the command, without the
    // targets of its redirections: as many as its argv can take.
    size_t wordsAhead() const {
        size_t words = 0;
        for (size_t k = k_; k < tokens_->size(); ++k) {
            const Token& token = (*tokens_)[k];
            if (token.isWord()) {
                ++words;
                continue;
            }
            const Op op = opKind(token.text);
            if (op != Op::input && op != Op::output && op != Op::hereString) break;
            ++k;  // the target
        }
        return words;
    }

    bool atCommandStart() const { return !current_ && pending_ == 0; }

    const Token* peek(size_t ahead) const {
        return k_ + ahead < tokens_->size() ? &(*tokens_)[k_ + ahead] : nullptr;
    }

    void word(Token& token) {
        words_.push_back(token.text);
        if (pending_ == 'h') {
            current();
            hereStrings_.push_back(std::move(token.text));
            pending_ = 0;
            return;
        }
        if (pending_ != 0) {
            ShellCommand& command = current();
            const std::string& text = token.text;
            bool descriptor = (!text.empty() && text.front() == '&') || allNumeric(text);
            if (!descriptor) (pending_ == '<' ? command.redirIn : command.redirOut).push_back(std::move(token.text));
            pending_ = 0;
            return;
        }
        if (!frames_.empty() && top().kind == Frame::Kind::caseBlock && top().casePattern) {
            if (Text::is(token.text, "esac") && !current_) return closeFrame(Frame::Kind::caseBlock);
            return;  // a word of a pattern
        }
        bool startsCase = false;
        if (atCommandStart()) {
            if (reservedWord(token.text)) return;
            startsCase = Text::is(token.text, "case");
        }
        if (startsCase) {
            // The word after it is the one the case looks at.
        } else if (caseWord_) {
            caseWord_ = false;
            caseIn_ = true;
        } else if (caseIn_ && Text::is(token.text, "in") && current_ && current_->argv.size() == 2) {
            caseIn_ = false;
            current_->argv.push_back(std::move(token.text));
            flush();
            openFrame(Frame::Kind::caseBlock);
            top().casePattern = true;
            return;
        } else {
            caseIn_ = false;
        }
        if (condition_ && Text::is(token.text, "]]")) condition_ = false;
        ShellCommand& command = current();
        const auto index = static_cast<uint32_t>(command.argv.size());
        for (uint32_t offset : token.splits) command.splits.push_back({index, offset});
        command.argv.push_back(std::move(token.text));
    }

    // The words after a "time" where a command begins are options (or "time" again) up to a "!".
    bool bangAfterTime() const {
        for (size_t ahead = 1; const Token* token = peek(ahead); ++ahead) {
            if (!token->isWord()) return false;
            if (token->text == "!") return true;
            if (!token->text.starts_with("-") && token->text != "time") return false;
        }
        return false;
    }

    // A reserved word where a command begins; false when the word is the program.
    bool reservedWord(const std::string& w) {
        if (skipName_) {
            skipName_ = false;
            return true;
        }
        if (timeOptions_) {
            if (w.starts_with("-") || Text::is(w, "time")) return true;
            timeOptions_ = false;
        }
        if (caseIn_ && Text::is(w, "in")) {
            // «case $x⏎in»: the header was ended by the line feed.
            caseIn_ = false;
            openFrame(Frame::Kind::caseBlock);
            top().casePattern = true;
            return true;
        }
        switch (reservedKind(w)) {
            case Reserved::none: return false;
            case Reserved::skip: return true;
            case Reserved::ifWord: return openFrame(Frame::Kind::ifBlock), true;
            case Reserved::loopWord: return openFrame(Frame::Kind::loop), true;
            case Reserved::group: return openFrame(Frame::Kind::group), true;
            case Reserved::fi: return closeFrame(Frame::Kind::ifBlock), true;
            case Reserved::done: return closeFrame(Frame::Kind::loop), true;
            case Reserved::groupEnd: return closeFrame(Frame::Kind::group), true;
            case Reserved::esac: return closeFrame(Frame::Kind::caseBlock), true;
            case Reserved::function: skipName_ = true; return true;
            case Reserved::time:
                // «time ! cmd»: the reserved word, its options and a "!" all come before the
                // command. Without a "!" the wrapper's peeling sees to time.
                if (!bangAfterTime()) return false;
                timeOptions_ = true;
                return true;
            case Reserved::coproc: {
                // «coproc NAME { …; }» names the coprocess; «coproc cmd» runs cmd.
                const Token* name = peek(1);
                const Token* after = peek(2);
                if (name && name->isWord() && after &&
                    ((after->isWord() && after->text == "{") || (after->isOp() && after->text == "(")))
                    skipName_ = true;
                return true;
            }
            // The header of a loop or a case stays a command of its own: it runs nothing,
            // and its words are still judged as the paths they may name.
            case Reserved::loopHeader: openFrame(Frame::Kind::loop); return false;
            case Reserved::caseHeader: caseWord_ = true; return false;
            case Reserved::condition: condition_ = true; return false;
        }
        return false;
    }

    void openFrame(Frame::Kind kind) {
        if (frames_.size() > kMaxFrames) return;
        const PipeStage here{pipeline_, position_};
        // After a pipe, the compound command is a stage itself; at the head of a pipeline it
        // stands in the stage its own frame does, if any (a "|" after its end may still make
        // it one: markCompoundStage).
        const std::optional<PipeStage> stage = position_ > 0 ? std::optional(here) : top().stage;
        frames_.push_back(Frame{kind, commands_.size(), commands_.size(), false, here, stage});
        if (kind == Frame::Kind::subshell) scopePath_.push_back(++state_.scopeSeed);
    }

    void popFrame() {
        if (top().kind == Frame::Kind::subshell) scopePath_.pop_back();
        frames_.pop_back();
    }

    // Leaves the frames from index `k` on; what follows goes on in the pipeline around them.
    void leaveFrames(size_t k) {
        pipeline_ = frames_[k].outer.pipeline;
        position_ = frames_[k].outer.position;
        while (frames_.size() > k) popFrame();
    }

    // Closes the innermost frame of the kind, and those inside it, without leaving the
    // innermost subshell; a closer with nothing to close is passed over.
    void closeFrame(Frame::Kind kind) {
        for (size_t k = frames_.size(); k-- > 1;) {
            if (frames_[k].kind == kind) {
                flush();
                leaveFrames(k);
                return;
            }
            if (frames_[k].kind == Frame::Kind::subshell) return;
        }
    }

    // The commands from `from` on run in a shell of their own, inside the scopes they
    // already had from this text.
    void separateShell(size_t from) {
        if (from >= commands_.size()) return;
        const int64_t scope = ++state_.scopeSeed;
        const size_t depth = scopePath_.size();
        for (size_t k = from; k < commands_.size(); ++k) {
            auto& scopes = commands_[k].scopes;
            scopes.insert(scopes.begin() + static_cast<std::ptrdiff_t>(std::min(depth, scopes.size())), scope);
        }
    }

    void newPipeline() {
        pipeline_ = ++state_.pipelineSeed;
        position_ = 0;
    }

    // A "|" after a compound command makes it a stage: the commands inside it that stand in
    // no stage yet stand in this one. A stage that holds one command and nothing else writes
    // what that command writes («(echo …) | sh»), so an echo, printf or copying filter there
    // is the stage's printer too.
    void markCompoundStage() {
        const PipeStage stage{pipeline_, position_};
        std::optional<size_t> only;
        size_t inside = 0;
        for (size_t k = top().stageStart; k < commands_.size(); ++k) {
            ShellCommand& command = commands_[k];
            if (command.pipeline == pipeline_) continue;
            // A compound command after a "|" gave its commands their stage as they came.
            if (!command.stage) command.stage = stage;
            if (*command.stage != stage) continue;
            only = k;
            ++inside;
        }
        if (inside != 1) return;
        const ShellCommand& command = commands_[*only];
        auto printer = printers_.find(PipeStage{command.pipeline, command.position});
        if (printer != printers_.end() && printer->second == *only) printers_[stage] = *only;
    }

    void op(const std::string& text) {
        const Op op = opKind(text);
        Frame& frame = top();
        if (condition_ && (op == Op::andIf || op == Op::orIf || op == Op::open || op == Op::close ||
                           op == Op::input || (op == Op::output && text == ">"))) {
            current().argv.push_back(text);  // inside [[ … ]] these are words of the test
            return;
        }
        condition_ = false;
        if (frame.kind == Frame::Kind::caseBlock && frame.casePattern) {
            if (op == Op::close) {
                frame.casePattern = false;
                frame.listStart = frame.stageStart = commands_.size();
                return;
            }
            if (op == Op::pipe || op == Op::open || op == Op::separator || op == Op::caseEnd) return;
            closeFrame(Frame::Kind::caseBlock);  // no case after all
        }
        switch (op) {
            case Op::pipe:
                flush();
                markCompoundStage();
                separateShell(top().stageStart);
                top().stageStart = commands_.size();
                ++position_;
                return;
            case Op::input: pending_ = '<'; return;
            case Op::output: pending_ = '>'; return;
            case Op::hereString: pending_ = 'h'; return;
            case Op::function:
                // «name()» begins a function definition: the name is no command.
                current_.reset();
                hereStrings_.clear();
                pending_ = 0;
                skipName_ = false;
                return;
            case Op::open:
                flush();
                openFrame(Frame::Kind::subshell);
                newPipeline();
                return;
            case Op::close: {
                flush();
                // A word right after the ")" (the line after a here-document's body) begins
                // a command of its own.
                const Token* next = peek(1);
                if (!closeSubshell() || (next && next->isWord())) newPipeline();
                return;
            }
            case Op::caseEnd:
                if (top().kind == Frame::Kind::caseBlock) {
                    flush();
                    newPipeline();
                    top().casePattern = true;
                    return;
                }
                break;
            default: break;
        }
        flush();
        newPipeline();
        if (op == Op::background) separateShell(top().listStart);
        if (op != Op::andIf && op != Op::orIf) top().listStart = commands_.size();
        top().stageStart = commands_.size();
    }

    bool closeSubshell() {
        for (size_t k = frames_.size(); k-- > 1;) {
            if (frames_[k].kind != Frame::Kind::subshell) continue;
            leaveFrames(k);
            return true;
        }
        return false;
    }

    void flush() {
        std::vector<std::string> hereStrings = std::move(hereStrings_);
        hereStrings_.clear();
        if (!current_) return;
        // Finished where it was made, and moved once into the list.
        finish(*current_, hereStrings);
        current_.reset();
    }

    void finish(ShellCommand& command, std::vector<std::string>& hereStrings) {
        if (command.argv.empty() && command.redirOut.empty() && command.redirIn.empty()) return;
        std::vector<std::string> scripts;
        strip(command, &scripts);
        if (command.argv.empty() && command.redirOut.empty() && command.redirIn.empty() && command.assigns.empty()) {
            for (auto& script : scripts) nested_.push_back(std::move(script));
            return;
        }
        // A view into argv, which keeps its words until the command is stored below.
        const std::string_view name = command.program();
        // What read takes from a here-string is most often a path the line goes on to use:
        // it is judged as one the command reads.
        if (Text::is(name, "read") || Text::is(name, "mapfile") || Text::is(name, "readarray"))
            command.redirIn.insert(command.redirIn.end(), hereStrings.begin(), hereStrings.end());
        for (auto& script : scriptsOf(command, name)) scripts.push_back(std::move(script));
        // eval runs its words, and with «"$(cat)"» among them what it reads too.
        const bool runsInput = runsStandardInput(command, name);
        const bool readsScript = isShellName(name) || runsInput ||
                                 ((Text::is(name, "at") || Text::is(name, "batch")) && !hasOption(command, "-f"));
        if ((scripts.empty() && readsScript) || (runsInput && Text::is(name, "eval"))) {
            // A shell without -c runs what it reads: a here-string, or the literal output of
            // echo or printf piped into it.
            for (const auto& text : hereStrings) scripts.push_back(text);
            if (auto piped = pipedText(command)) scripts.push_back(std::move(*piped));
        }
        if (Text::is(name, "crontab") && (command.argv.size() == 1 || command.argv.back() == "-")) {
            // The table crontab reads: each entry's command runs through a shell later.
            std::vector<std::string> tables = std::move(hereStrings);
            if (auto piped = pipedText(command)) tables.push_back(std::move(*piped));
            for (const auto& table : tables) scripts.push_back(cronCommands(table));
        }
        if (isShellName(name) || Text::is(name, "source") || Text::is(name, ".")) {
            // A script file that is the output of echo or printf: «bash <(echo …)»,
            // «source <(printf …)», «bash < <(echo …)».
            for (size_t k = 1; k < command.argv.size(); ++k)
                if (auto printed = substitutedPrint(command.argv[k])) scripts.push_back(std::move(*printed));
            for (const auto& source : command.redirIn)
                if (auto printed = substitutedPrint(source)) scripts.push_back(std::move(*printed));
        }
        for (auto& script : scripts) nested_.push_back(std::move(script));
        const bool copiesInput = passesInputThrough(command);
        if ((readsScript || copiesInput) && !hereStrings.empty()) command.hereStrings = std::move(hereStrings);
        // By its place, a stage whose output pipedText may tell.
        if (copiesInput || Text::is(name, "echo") || Text::is(name, "printf"))
            printers_[PipeStage{command.pipeline, command.position}] = commands_.size();
        commands_.push_back(std::move(command));
    }

    static bool hasOption(const ShellCommand& command, std::string_view option) {
        return std::find(command.argv.begin(), command.argv.end(), option) != command.argv.end();
    }

    // The commands of a crontab, one a line: each entry without its five time fields (or
    // its "@reboot"-style one).
    static std::string cronCommands(std::string_view table) {
        std::string commands;
        size_t start = 0;
        while (start <= table.size()) {
            size_t end = table.find('\n', start);
            if (end == std::string_view::npos) end = table.size();
            std::string_view entry = table.substr(start, end - start);
            start = end + 1;
            size_t fields = entry.starts_with("@") ? 1 : 5;
            size_t k = 0;
            for (; fields > 0 && k < entry.size(); --fields) {
                while (k < entry.size() && (entry[k] == ' ' || entry[k] == '\t')) ++k;
                while (k < entry.size() && entry[k] != ' ' && entry[k] != '\t') ++k;
            }
            if (fields > 0 || entry.starts_with("#")) continue;
            commands += std::string(entry.substr(k)) + "\n";
        }
        return commands;
    }

    // What the echo or printf of a process substitution word («<(echo rm a)») prints.
    static std::optional<std::string> substitutedPrint(std::string_view word) {
        if (!word.starts_with("<(") || !word.ends_with(")") || word.size() < 3) return std::nullopt;
        std::vector<std::string> nested;
        std::vector<Token> tokens = tokenize(word.substr(2, word.size() - 3), nested);
        if (tokens.empty() || !nested.empty()) return std::nullopt;
        std::vector<std::string> args;
        for (auto& token : tokens) {
            if (!token.isWord()) return std::nullopt;
            args.push_back(std::move(token.text));
        }
        const std::string program = std::move(args.front());
        args.erase(args.begin());
        return printedText(program, args);
    }

    // What reaches a command on its standard input, when the line tells it (pipedInput).
    std::optional<std::string> pipedText(const ShellCommand& reader) const {
        return pipedInput(
            reader,
            [&](PipeStage stage) -> const ShellCommand* {
                auto it = printers_.find(stage);
                return it == printers_.end() ? nullptr : &commands_[it->second];
            },
            [](const ShellCommand& before) { return before.hereStrings.back(); },
            [](const ShellCommand& before) { return printedText(before.name(), before.args()); });
    }
};

}  // namespace

ParsedShell parse(std::string_view text) {
    ParsedShell parsed;
    parsed.raw = std::string(text);
    ParseState state;
    state.simpleCommands = &parsed.simpleCommands;
    parse(text, 0, state, parsed.commands, parsed.allWords);
    parsed.tooDeep = state.tooDeep;
    return parsed;
}

namespace {

// Room for `more` items after those in the list. It still grows by doublings: the lists of
// a line are filled once for each nested text, and making room for just each one's items
// would copy them all every time.
// The nested texts a line may hold: every substitution of a line nested to the depth limit
// is parsed once at each level it lies in, a few times the line in all; the base leaves room
// for short lines that run a long here-document or -c script through several shells.
constexpr size_t kNestedBytesPerByte = 8;
constexpr size_t kNestedBytesBase = 256 * 1024;
constexpr size_t kNestedTextCost = 64;

template <class Item> void makeRoom(std::vector<Item>& list, size_t more) {
    const size_t needed = list.size() + more;
    if (needed > list.capacity()) list.reserve(std::max(needed, 2 * list.capacity()));
}

// The command the tokens made, at `first` of `commands`, when they are one simple command.
std::optional<ShellCommand> onlyCommand(const std::vector<Token>& tokens, size_t wordCount,
                                        const std::vector<ShellCommand>& commands, size_t first) {
    if (wordCount != tokens.size() || commands.size() != first + 1) return std::nullopt;
    return commands[first];
}

// Parses one text, and notes the one simple command it is (when asked, for nested texts).
void parseText(std::string_view text, int depth, ParseState& state, std::vector<ShellCommand>& commands,
               std::vector<std::string>& words, std::vector<int64_t> baseScopes) {
    if (depth > maxDepth) {
        if (hasContent(text)) state.tooDeep = true;
        return;
    }
    std::vector<std::string> nested;
    std::vector<Token> tokens = tokenize(text, nested);
    // Room for every word and for a command per operator, for the same reason.
    const auto wordCount = static_cast<size_t>(
        std::count_if(tokens.begin(), tokens.end(), [](const Token& token) { return token.isWord(); }));
    makeRoom(words, wordCount);
    makeRoom(commands, tokens.size() - wordCount + 1);
    const size_t first = commands.size();
    Parser(state, commands, words, nested, std::move(baseScopes)).run(tokens);
    if (depth > 0 && state.simpleCommands && !state.simpleCommands->contains(text))
        state.simpleCommands->emplace(std::string(text), onlyCommand(tokens, wordCount, commands, first));
    // Nested texts are parsed after every command of their own line, each one whole before
    // the next, each in a shell of its own.
    for (size_t k = 0; k < nested.size(); ++k) {
        // A text can hold the same inner text at every level it is nested in, so nested
        // texts can add up to many times the line; past the budget the rest is not parsed
        // and the line counts as too deeply nested.
        const size_t cost = nested[k].size() + kNestedTextCost;
        if (cost > *state.nestedLeft) {
            state.tooDeep = true;
            return;
        }
        *state.nestedLeft -= cost;
        parseText(nested[k], depth + 1, state, commands, words, {++state.scopeSeed});
    }
}

}  // namespace

void parse(std::string_view text, int depth, ParseState& state, std::vector<ShellCommand>& commands,
           std::vector<std::string>& words) {
    if (!state.nestedLeft) state.nestedLeft = kNestedBytesPerByte * text.size() + kNestedBytesBase;
    parseText(text, depth, state, commands, words, {});
}

std::optional<ShellCommand> simpleCommand(std::string_view text) {
    std::vector<std::string> nested;
    std::vector<Token> tokens = tokenize(text, nested);
    if (std::any_of(tokens.begin(), tokens.end(), [](const Token& token) { return token.isOp(); })) return std::nullopt;
    ParseState state;
    std::vector<ShellCommand> commands;
    std::vector<std::string> words;
    Parser(state, commands, words, nested, {}).run(tokens);
    return onlyCommand(tokens, tokens.size(), commands, 0);
}

void strip(ShellCommand& command, std::vector<std::string>* scripts) { peelWrappers(command, scripts); }

}  // namespace brask::ShellLexer
