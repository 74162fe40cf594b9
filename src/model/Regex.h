#pragma once
// A compiled regular expression (PCRE2, UTF and Unicode-property mode, any line ending)
// whose every search is bounded, so that no pattern and no subject can make it run away.
// Besides PCRE2's match and depth limits, which count backtracking from one start position
// only, a search has a work budget over all start positions: without it a pattern such as
// \w*\d takes minutes over a 100 KB subject. Invalid UTF-8 in a subject is never matched,
// never an error.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brask {

class Regex {
public:
    enum class Outcome {
        matched,
        noMatch,
        limitHit,  // the search gave up at a limit or its work budget: the answer is unknown
        error,
    };

    struct Match {
        Outcome outcome = Outcome::noMatch;
        // Byte ranges of the whole match (group 0) and of each capture group; absent for a
        // group that took no part. Filled only when matched.
        std::vector<std::optional<std::pair<size_t, size_t>>> groups;
    };

    // Absent when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern);

    // A pattern written for ICU with the escapes that PCRE2 lacks rewritten as \x{...}:
    // \uhhhh (two of them forming a surrogate pair as one character), \Uhhhhhhhh, and
    // \N{NAME} for the names that follow from the code point (ideographs and Hangul
    // syllables); other names would need the Unicode name table and stay as written, so the
    // pattern does not compile. Escapes quoted by \Q...\E or after an escaped backslash are
    // not escapes; inside a character class the \x{...} form stays a single member.
    static std::string fromICU(std::string_view pattern);

    // Whether the expression matches anywhere in the subject.
    Outcome search(std::string_view subject) const;
    // The first match at or after a byte offset, with its groups.
    Match find(std::string_view subject, size_t offset = 0) const;

    static constexpr uint32_t matchLimit = 1'000'000;
    static constexpr uint32_t depthLimit = 100'000;
    static constexpr uint32_t heapLimitKiB = 128 * 1024;
    // Work of one search: each pattern item tried costs workPerStep, each byte the match
    // point moves costs one.
    static constexpr uint64_t workBudget = 200'000'000;
    static constexpr uint64_t workPerStep = 40;
    // From this length on, a subject is searched by machine code made from the pattern once
    // (PCRE2's JIT), whose match limit bounds the whole search; shorter ones are interpreted.
    static constexpr size_t longSubjectBytes = 8192;

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace brask
