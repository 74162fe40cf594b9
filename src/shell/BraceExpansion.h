#pragma once
// Brace expansion of one unquoted word, the first expansion a shell applies: «a{b,c}d» gives
// abd and acd, «{1..3}» gives 1, 2 and 3. Only braces, commas and ranges that stood outside
// quotes count, so the lexer hands the word over with a mark for each byte.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brask::ShellLexer {

// A word with one mark per byte of its text: 'q' quoted, 'u' unquoted, '$' where an unquoted
// expansion begins, and '{', '}' and ',' for brace syntax outside quotes.
struct MarkedWord {
    std::string text;
    std::string marks;

    bool operator==(const MarkedWord&) const = default;
};

// Words that brace expansion makes past this many are not made: per word, and per text.
inline constexpr size_t maxBraceWords = 256;
inline constexpr size_t maxBraceWordsPerText = 20'000;

// The words the shell makes of this one, in its order; the word itself when it holds no
// brace expression. Nothing when the expression would give more than maxWords (at most
// maxBraceWords) words or more text than a command may hold; then nothing is made.
std::optional<std::vector<MarkedWord>> expandBraces(const MarkedWord& word, size_t maxWords = maxBraceWords);

// The word with each brace expression replaced by "*": what is left to judge of a word whose
// expansion is too large to make.
MarkedWord bracesAsWildcards(const MarkedWord& word);

// Whether the marks hold a brace that could open an expression.
bool mayHaveBraces(const MarkedWord& word);

}  // namespace brask::ShellLexer
