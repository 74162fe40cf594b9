#include "shell/BraceExpansion.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <string_view>

namespace brask::ShellLexer {
namespace {

// Nested and chained expressions are expanded recursively; past this depth the word counts
// as too large.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxTextBytes = 100'000;

// One brace expression found in a word: the "{" and its "}", with the commas between them
// that belong to it (none for a range).
struct Group {
    size_t open = 0;
    size_t close = 0;
    std::vector<size_t> commas;
};

// Every "{" of the word with its "}" and the commas at its own level, found in one pass; a
// "{" without a "}" has none.
std::vector<std::optional<Group>> groupsOf(const MarkedWord& word) {
    std::vector<std::optional<Group>> groups(word.marks.size());
    std::vector<size_t> open;
    std::vector<std::vector<size_t>> commas;
    for (size_t k = 0; k < word.marks.size(); ++k) {
        const char mark = word.marks[k];
        if (mark == '{') {
            open.push_back(k);
            commas.emplace_back();
        } else if (mark == ',' && !open.empty()) {
            commas.back().push_back(k);
        } else if (mark == '}' && !open.empty()) {
            groups[open.back()] = Group{open.back(), k, std::move(commas.back())};
            open.pop_back();
            commas.pop_back();
        }
    }
    return groups;
}

bool allUnquoted(const MarkedWord& word, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
        if (word.marks[k] == 'q' || word.marks[k] == '$') return false;
    return true;
}

std::optional<int64_t> integer(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isLetter(std::string_view text) {
    return text.size() == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// The words of a sequence expression «x..y» or «x..y..step», or nothing when the text is none.
// tooMany is set when it is one but gives too many words.
std::optional<std::vector<std::string>> sequence(std::string_view body, bool& tooMany) {
    size_t dots = body.find("..");
    if (dots == std::string_view::npos) return std::nullopt;
    std::string_view first = body.substr(0, dots);
    std::string_view rest = body.substr(dots + 2);
    std::string_view last = rest;
    int64_t step = 1;
    if (size_t more = rest.find(".."); more != std::string_view::npos) {
        last = rest.substr(0, more);
        auto parsed = integer(rest.substr(more + 2));
        if (!parsed) return std::nullopt;
        step = *parsed == 0 ? 1 : (*parsed < 0 ? -*parsed : *parsed);
    }
    std::vector<std::string> out;
    if (isLetter(first) && isLetter(last)) {
        int from = first[0], to = last[0];
        int64_t count = (std::abs(to - from)) / step + 1;
        if (count > static_cast<int64_t>(maxBraceWords)) {
            tooMany = true;
            return std::vector<std::string>{};
        }
        for (int64_t c = from; from <= to ? c <= to : c >= to; c += from <= to ? step : -step)
            out.push_back(std::string(1, static_cast<char>(c)));
        return out;
    }
    auto from = integer(first), to = integer(last);
    if (!from || !to) return std::nullopt;
    uint64_t span = *from <= *to ? static_cast<uint64_t>(*to - *from) : static_cast<uint64_t>(*from - *to);
    if (span / static_cast<uint64_t>(step) + 1 > maxBraceWords) {
        tooMany = true;
        return std::vector<std::string>{};
    }
    // «{01..10}» pads every number to the widest of the two ends.
    auto padded = [](std::string_view t) { return t.size() > 1 && (t[0] == '0' || (t[0] == '-' && t[1] == '0')); };
    size_t width = padded(first) || padded(last) ? std::max(first.size(), last.size()) : 0;
    for (int64_t n = *from; *from <= *to ? n <= *to : n >= *to; n += *from <= *to ? step : -step) {
        std::string digits = std::to_string(n < 0 ? -n : n);
        std::string text = n < 0 ? "-" : "";
        size_t shown = digits.size() + text.size();
        if (shown < width) text += std::string(width - shown, '0');
        out.push_back(text + digits);
    }
    return out;
}

MarkedWord slice(const MarkedWord& word, size_t from, size_t to) {
    return {word.text.substr(from, to - from), word.marks.substr(from, to - from)};
}

struct Expander {
    bool failed = false;

    // The first brace expression of the word at or after `from` that a shell would expand,
    // with the words its body gives.
    std::optional<std::pair<Group, std::vector<MarkedWord>>> firstExpression(const MarkedWord& word, int depth) {
        const auto groups = groupsOf(word);
        for (size_t open = 0; open < word.marks.size(); ++open) {
            const auto& group = groups[open];
            if (!group) continue;
            if (!group->commas.empty()) {
                std::vector<MarkedWord> alternatives;
                size_t start = open + 1;
                for (size_t k = 0; k <= group->commas.size(); ++k) {
                    size_t end = k < group->commas.size() ? group->commas[k] : group->close;
                    for (auto& piece : expand(slice(word, start, end), depth + 1)) alternatives.push_back(std::move(piece));
                    if (failed) return std::nullopt;
                    start = end + 1;
                }
                return std::make_pair(*group, std::move(alternatives));
            }
            if (!allUnquoted(word, open + 1, group->close)) continue;
            bool tooMany = false;
            auto words = sequence(std::string_view(word.text).substr(open + 1, group->close - open - 1), tooMany);
            if (tooMany) {
                failed = true;
                return std::nullopt;
            }
            if (!words) continue;
            std::vector<MarkedWord> alternatives;
            for (auto& text : *words) alternatives.push_back({text, std::string(text.size(), 'u')});
            return std::make_pair(*group, std::move(alternatives));
        }
        return std::nullopt;
    }

    std::vector<MarkedWord> expand(const MarkedWord& word, int depth) {
        if (depth > kMaxDepth) {
            failed = true;
            return {};
        }
        auto found = firstExpression(word, depth);
        if (failed) return {};
        if (!found) return {word};
        const auto& [group, alternatives] = *found;
        MarkedWord preamble = slice(word, 0, group.open);
        std::vector<MarkedWord> endings = expand(slice(word, group.close + 1, word.text.size()), depth + 1);
        if (failed) return {};
        if (alternatives.size() * endings.size() > maxBraceWords) {
            failed = true;
            return {};
        }
        std::vector<MarkedWord> out;
        size_t bytes = 0;
        for (const auto& alternative : alternatives) {
            for (const auto& ending : endings) {
                MarkedWord made{preamble.text + alternative.text + ending.text,
                                preamble.marks + alternative.marks + ending.marks};
                bytes += made.text.size();
                if (bytes > kMaxTextBytes) {
                    failed = true;
                    return {};
                }
                out.push_back(std::move(made));
            }
        }
        return out;
    }
};

// The number of words and bytes Expander::expand makes of a piece of the word, and whether it
// fails, worked out without making them: the same walk over the same expressions, with the
// groups of the whole word, which are those of each piece the walk looks at (every "{" of a
// piece closes inside it, with the same commas).
struct Counter {
    const MarkedWord& word;
    std::vector<std::optional<Group>> groups = groupsOf(word);
    size_t maxWords = maxBraceWords;
    bool failed = false;

    struct Size {
        size_t words = 0;
        size_t bytes = 0;
    };

    Size count(size_t from, size_t to, int depth) {
        if (depth > kMaxDepth) return fail();
        for (size_t open = from; open < to; ++open) {
            const auto& group = groups[open];
            if (!group) continue;
            Size alternatives;
            if (!group->commas.empty()) {
                size_t start = open + 1;
                for (size_t k = 0; k <= group->commas.size(); ++k) {
                    size_t end = k < group->commas.size() ? group->commas[k] : group->close;
                    const Size piece = count(start, end, depth + 1);
                    if (failed) return {};
                    alternatives.words += piece.words;
                    alternatives.bytes += piece.bytes;
                    if (alternatives.words > maxWords || alternatives.bytes > kMaxTextBytes) return fail();
                    start = end + 1;
                }
            } else {
                if (!allUnquoted(word, open + 1, group->close)) continue;
                bool tooMany = false;
                auto words = sequence(std::string_view(word.text).substr(open + 1, group->close - open - 1), tooMany);
                if (tooMany) return fail();
                if (!words) continue;
                alternatives.words = words->size();
                for (const auto& text : *words) alternatives.bytes += text.size();
            }
            const Size endings = count(group->close + 1, to, depth + 1);
            if (failed) return {};
            const size_t words = alternatives.words * endings.words;
            if (words > maxWords) return fail();
            const size_t bytes =
                (open - from) * words + alternatives.bytes * endings.words + endings.bytes * alternatives.words;
            if (bytes > kMaxTextBytes) return fail();
            return {words, bytes};
        }
        return {1, to - from};
    }

    Size fail() {
        failed = true;
        return {};
    }
};

// Whether some expression lies nested deeper than the expansion goes, counting every "{"
// still open where a "}" closes one.
bool nestedTooDeep(const MarkedWord& word) {
    size_t open = 0;
    for (char mark : word.marks) {
        if (mark == '{') ++open;
        if (mark == '}' && open > 0 && open-- > static_cast<size_t>(kMaxDepth)) return true;
    }
    return false;
}

}  // namespace

bool mayHaveBraces(const MarkedWord& word) { return word.marks.find('{') != std::string::npos; }

std::optional<std::vector<MarkedWord>> expandBraces(const MarkedWord& word, size_t maxWords) {
    if (!mayHaveBraces(word)) return std::vector<MarkedWord>{word};
    if (nestedTooDeep(word)) return std::nullopt;
    // Counted before anything is made: a word can stand for far more words than it may make.
    Counter counter{word};
    counter.maxWords = std::min(maxWords, maxBraceWords);
    const Counter::Size size = counter.count(0, word.text.size(), 0);
    if (counter.failed || size.words > counter.maxWords) return std::nullopt;
    Expander expander;
    std::vector<MarkedWord> out = expander.expand(word, 0);
    if (expander.failed) return std::nullopt;
    return out;
}

MarkedWord bracesAsWildcards(const MarkedWord& word) {
    MarkedWord out;
    const auto groups = groupsOf(word);
    for (size_t k = 0; k < word.text.size(); ++k) {
        if (word.marks[k] == '{') {
            const auto& group = groups[k];
            bool range = group && group->commas.empty() &&
                         std::string_view(word.text).substr(k + 1, group->close - k - 1).find("..") !=
                             std::string_view::npos;
            if (group && (!group->commas.empty() || range)) {
                out.text += '*';
                out.marks += 'u';
                k = group->close;
                continue;
            }
        }
        out.text += word.text[k];
        out.marks += word.marks[k];
    }
    return out;
}

}  // namespace brask::ShellLexer
