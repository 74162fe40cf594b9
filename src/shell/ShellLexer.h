#pragma once
// Splits a shell command line the way a POSIX shell does, far enough to see every program it
// starts and every file it names, and parses it into simple commands. Nothing is expanded or
// run. The text is read as Unicode scalar values: a combining mark or a carriage return never
// hides a blank, a quote, ";" or a line feed from the lexer, as it does not from a shell.
// Every function here is pure and never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ParsedShell.h"
#include "shell/ShellCommand.h"

namespace brask::ShellLexer {

struct Token {
    enum class Kind { word, op };
    Kind kind = Kind::word;
    std::string text;  // a word with its quoting removed, or one of the operators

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
std::vector<Token> tokenize(std::string_view text, std::vector<std::string>& nested);

// The text from `start` to the ")" that closes an already open parenthesis, and the index
// after it; without one, the rest of the text. Quotes and backslashes are kept as written.
Scan readParen(std::string_view text, size_t start);
// The text from `start` to the next unescaped backquote, and the index after it.
Scan readBacktick(std::string_view text, size_t start);
// Decodes the ANSI-C escape whose letter is at `index` (just after the backslash).
Scan ansiEscape(std::string_view text, size_t index);

// NAME=value, where NAME is letters, numbers and "_" and does not begin with a number.
bool isAssignment(std::string_view word);

// Parses a line; nested texts (substitutions, "-c" scripts, eval) join the same lists.
ParsedShell parse(std::string_view text);
// The same, appending to the caller's lists: depth 0 and a pipeline counter of 0 for a line.
void parse(std::string_view text, int depth, int64_t& pipelineSeed, std::vector<ShellCommand>& commands,
           std::vector<std::string>& words);

// Peels wrappers and leading assignments off a command.
void strip(ShellCommand& command);

// Character classes used by the shell front end (Unicode letters and numbers).
bool isLetter(char32_t c);
bool isNumeric(char32_t c);

}  // namespace brask::ShellLexer
