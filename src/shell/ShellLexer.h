#pragma once
// Splits a shell command line the way a POSIX shell does, far enough to see every program it
// starts and every file it names, and parses it into simple commands. Nothing is expanded or
// run. The text is read as Unicode scalar values: a combining mark or a carriage return never
// hides a blank, a quote, ";" or a line feed from the lexer, as it does not from a shell.
// Every function here is pure and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ParsedShell.h"
#include "shell/ShellCommand.h"
#include "shell/ShellScripts.h"

namespace brask::ShellLexer {

struct Token {
    enum class Kind { word, op };
    Kind kind = Kind::word;
    std::string text;  // a word with its quoting removed, or one of the operators
    // A word's unquoted expansions: the byte offset of each "$" or backquote outside quotes.
    std::vector<uint32_t> splits = {};

    static Token word(std::string text) { return {Kind::word, std::move(text)}; }
    static Token op(std::string text) { return {Kind::op, std::move(text)}; }
    bool isWord() const { return kind == Kind::word; }
    bool isOp() const { return kind == Kind::op; }
    bool operator==(const Token&) const = default;
};

// What a scanner read, and the byte index right after it.
struct Scan {
    std::string text;
    size_t next = 0;

    bool operator==(const Scan&) const = default;
};

// Nested command texts deeper than this below the line are neither parsed nor collected.
inline constexpr int maxDepth = 4;

// Words and operators of a line. Appends to `nested` the inner text of every command
// substitution, backquote substitution and process substitution, in the order met.
// Besides the separators, pipes and redirections, the operators are "(" and ")" (a
// subshell), "()" (a function definition), ";;" (the end of a case branch) and "<<<" (a
// here-string, whose word follows). A here-document's body comes right after the line that
// holds its operator, between "(" and ")": its lines are commands of their own, and a quote
// that opens in the body ends with it.
std::vector<Token> tokenize(std::string_view text, std::vector<std::string>& nested);

// The text from `start` to the ")" that closes an already open parenthesis, and the index
// after it; without one, the rest of the text. The ")" is the one the shell's grammar closes
// it with: those of case patterns, quoted and commented text, "${…}", backquotes, nested
// substitutions and here-document bodies inside do not count. Quotes and backslashes are
// kept as written. `arithmetic` for the inside of "$((", where "<<" is a shift.
Scan readParen(std::string_view text, size_t start, bool arithmetic = false);
// The text from `start` to the next unescaped backquote, and the index after it.
Scan readBacktick(std::string_view text, size_t start);
// The command substitutions the shell runs when it counts with a text: the inside of "$((",
// the words of let, and a value it reads as a number, whose array subscripts are expanded
// again even when the text was quoted. Quotes do not hide one here; a nested "$((" is read
// on through.
std::vector<std::string> arithmeticSubstitutions(std::string_view text);
// Decodes the ANSI-C escape whose letter is at `index` (just after the backslash).
Scan ansiEscape(std::string_view text, size_t index);

// NAME=value, where NAME is letters, numbers and "_" and does not begin with a number.
bool isAssignment(std::string_view word);

// What one line's parse carries from a text into the texts nested in it.
struct ParseState {
    int64_t pipelineSeed = 0;
    int64_t scopeSeed = 0;  // the last scope number given out
    bool tooDeep = false;   // a nested text lay past maxDepth, or past the nested budget
    // What is left of the line's budget for nested texts, in bytes plus a fixed cost per
    // text; set from the line's length when its parse starts.
    std::optional<size_t> nestedLeft;
    // Where the nested texts parsed are noted with the one simple command each is, if any.
    SimpleCommands* simpleCommands = nullptr;
};

// Parses a line; nested texts (substitutions, "-c" scripts, eval, text fed to a shell) join
// the same lists.
ParsedShell parse(std::string_view text);
// The same, appending to the caller's lists: depth 0 and a fresh state for a line.
void parse(std::string_view text, int depth, ParseState& state, std::vector<ShellCommand>& commands,
           std::vector<std::string>& words);

// The one simple command the text is, when it is that and nothing else (no list, pipeline or
// compound command); the texts nested in it are not parsed.
std::optional<ShellCommand> simpleCommand(std::string_view text);

// Peels wrappers and leading assignments off a command. The scripts that a wrapper runs
// through a shell (flock -c) are appended to `scripts` when given.
void strip(ShellCommand& command, std::vector<std::string>* scripts = nullptr);

// Character classes used by the shell front end (Unicode letters and numbers).
bool isLetter(char32_t c);
bool isNumeric(char32_t c);

}  // namespace brask::ShellLexer
