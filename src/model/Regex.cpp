#include "model/Regex.h"

#include <pcre2.h>

#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

namespace brask {

namespace {

constexpr uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;

pcre2_code* compiled(std::string_view pattern, uint32_t options) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return nullptr;
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    return code;
}

}  // namespace

struct Regex::Compiled {
    // Interpreted, with a callout before every item that counts the search's work.
    pcre2_code* code = nullptr;
    // Machine code for long subjects, made at the first one: its match limit counts the
    // work of the whole search, so it needs no callouts, and it runs many times faster.
    // Making it costs more than a typical call's whole search, so short subjects never do.
    std::string pattern;
    mutable std::once_flag jitOnce;
    mutable pcre2_code* jitCode = nullptr;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        if (code) pcre2_code_free(code);
        if (jitCode) pcre2_code_free(jitCode);
    }

    const pcre2_code* forLongSubjects() const {
        std::call_once(jitOnce, [this] {
            pcre2_code* machine = compiled(pattern, kOptions);
            if (machine && pcre2_jit_compile(machine, PCRE2_JIT_COMPLETE) != 0) {
                pcre2_code_free(machine);
                machine = nullptr;
            }
            jitCode = machine;
        });
        return jitCode;
    }
};

namespace {

// Counts the work of one search through the callouts that PCRE2 makes before every
// pattern item; the distance between two callouts is the scanning done in between.
struct Work {
    uint64_t spent = 0;
    size_t lastPosition = 0;
};

int countWork(pcre2_callout_block* block, void* data) {
    auto* work = static_cast<Work*>(data);
    size_t position = block->current_position;
    work->spent += Regex::workPerStep +
                   (position > work->lastPosition ? position - work->lastPosition : work->lastPosition - position);
    work->lastPosition = position;
    return work->spent > Regex::workBudget ? PCRE2_ERROR_MATCHLIMIT : 0;
}

// The match data and match context of one thread's searches, kept from one search to the
// next: a user's path glob is tried on every path word of a long line, and making both
// afresh (with PCRE2's backtracking frames) cost more than most of those searches.
struct SearchScratch {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    // The machine code's own stack, made at its first search: the default one (32 KB) gives
    // up on patterns that a long subject makes backtrack deeply.
    pcre2_jit_stack* jitStack = nullptr;

    SearchScratch() = default;
    SearchScratch(const SearchScratch&) = delete;
    SearchScratch& operator=(const SearchScratch&) = delete;
    ~SearchScratch() {
        if (data) pcre2_match_data_free(data);
        if (context) pcre2_match_context_free(context);
        if (jitStack) pcre2_jit_stack_free(jitStack);
    }

    void prepareMachineStack() {
        if (jitStack || !context) return;
        jitStack = pcre2_jit_stack_create(32 << 10, 1 << 20, nullptr);
        if (jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
    }

    // Room for the given number of ovector pairs and the limits every search runs under.
    bool prepare(uint32_t pairs) {
        if (data && pcre2_get_ovector_count(data) < pairs) {
            pcre2_match_data_free(data);
            data = nullptr;
        }
        if (!data) data = pcre2_match_data_create(pairs, nullptr);
        if (!context) {
            context = pcre2_match_context_create(nullptr);
            if (context) {
                pcre2_set_match_limit(context, Regex::matchLimit);
                pcre2_set_depth_limit(context, Regex::depthLimit);
                pcre2_set_heap_limit(context, Regex::heapLimitKiB);
            }
        }
        return data && context;
    }
};

SearchScratch& searchScratch() {
    thread_local SearchScratch scratch;
    return scratch;
}

Regex::Outcome outcomeOf(int rc) {
    if (rc >= 0) return Regex::Outcome::matched;
    switch (rc) {
        case PCRE2_ERROR_NOMATCH:
        case PCRE2_ERROR_PARTIAL: return Regex::Outcome::noMatch;
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_JIT_STACKLIMIT:
        case PCRE2_ERROR_NOMEMORY: return Regex::Outcome::limitHit;
        default: return Regex::Outcome::error;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of exactly `count` hex digits at `at`, or absent.
std::optional<uint32_t> hexAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t k = at; k < at + count; ++k) {
        int digit = hexDigit(text[k]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

std::string upperASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "HANGUL SYLLABLE " + the short names of its leading consonant, vowel and trailing
// consonant, the way Unicode derives the names of the 11,172 syllables.
std::optional<uint32_t> hangulSyllable(std::string_view name) {
    static constexpr std::string_view prefix = "HANGUL SYLLABLE ";
    static constexpr std::string_view leads[] = {"G", "GG", "N", "D", "DD", "R", "M",  "B", "BB", "S",
                                                 "SS", "",  "J", "JJ", "C", "K", "T", "P", "H"};
    static constexpr std::string_view vowels[] = {"A",  "AE", "YA", "YAE", "EO", "E",  "YEO", "YE", "O",  "WA", "WAE",
                                                  "OE", "YO", "U",  "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
    static constexpr std::string_view tails[] = {"",  "G",  "GG", "GS", "N",  "NJ", "NH", "D", "L", "LG",
                                                 "LM", "LB", "LS", "LT", "LP", "LH", "M",  "B", "BS", "S",
                                                 "SS", "NG", "J",  "C",  "K",  "T",  "P",  "H"};
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    for (size_t l = 0; l < std::size(leads); ++l) {
        if (!name.starts_with(leads[l])) continue;
        std::string_view rest = name.substr(leads[l].size());
        for (size_t v = 0; v < std::size(vowels); ++v) {
            if (!rest.starts_with(vowels[v])) continue;
            std::string_view tail = rest.substr(vowels[v].size());
            for (size_t t = 0; t < std::size(tails); ++t)
                if (tail == tails[t]) return static_cast<uint32_t>(0xAC00 + (l * 21 + v) * 28 + t);
        }
    }
    return std::nullopt;
}

// The code point of a character name that carries its own code point or spells its
// syllable; the letter case of the name does not count.
std::optional<uint32_t> derivedName(std::string_view written) {
    const std::string name = upperASCII(written);
    static constexpr std::string_view numbered[] = {"CJK UNIFIED IDEOGRAPH-", "CJK COMPATIBILITY IDEOGRAPH-",
                                                    "TANGUT IDEOGRAPH-", "KHITAN SMALL SCRIPT CHARACTER-",
                                                    "NUSHU CHARACTER-"};
    for (auto prefix : numbered) {
        if (!std::string_view(name).starts_with(prefix)) continue;
        const size_t digits = name.size() - prefix.size();
        if (digits == 4 || digits == 5) return hexAt(name, prefix.size(), digits);
        return std::nullopt;
    }
    return hangulSyllable(name);
}

std::string hexText(uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value > 0);
    return hex;
}

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character an ICU escape at `at` (a backslash) stands for, and the escape's length.
std::optional<std::pair<uint32_t, size_t>> icuEscape(std::string_view p, size_t at) {
    if (at + 1 >= p.size()) return std::nullopt;
    switch (p[at + 1]) {
        case 'u': {
            auto unit = hexAt(p, at + 2, 4);
            if (!unit) return std::nullopt;
            // ICU patterns are UTF-16: two escapes of a surrogate pair make one character.
            if (isHighSurrogate(*unit) && at + 7 < p.size() && p[at + 6] == '\\' && p[at + 7] == 'u')
                if (auto low = hexAt(p, at + 8, 4); low && isLowSurrogate(*low))
                    return std::make_pair(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), size_t{12});
            return std::make_pair(*unit, size_t{6});
        }
        case 'U': {
            auto value = hexAt(p, at + 2, 8);
            if (!value) return std::nullopt;
            return std::make_pair(*value, size_t{10});
        }
        case 'N': {
            if (at + 2 >= p.size() || p[at + 2] != '{') return std::nullopt;
            const size_t close = p.find('}', at + 3);
            if (close == std::string_view::npos) return std::nullopt;
            auto value = derivedName(p.substr(at + 3, close - at - 3));
            if (!value) return std::nullopt;
            return std::make_pair(*value, close + 1 - at);
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::string Regex::fromICU(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '\\' || i + 1 >= pattern.size()) {
            out += pattern[i++];
            continue;
        }
        if (pattern[i + 1] == 'Q') {
            // Quoted text is literal through \E (or the end), backslashes and all.
            const size_t end = pattern.find("\\E", i + 2);
            const size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
            out.append(pattern.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (auto escape = icuEscape(pattern, i)) {
            // Code points PCRE2 cannot hold (lone surrogates, past U+10FFFF) still fail to
            // compile in this form, as an invalid escape would.
            out += "\\x{" + hexText(escape->first) + "}";
            i += escape->second;
            continue;
        }
        // Every other escape, an escaped backslash among them, stays whole.
        out.append(pattern.substr(i, 2));
        i += 2;
    }
    return out;
}

std::optional<Regex> Regex::compile(std::string_view pattern) {
    auto made = std::make_shared<Compiled>();
    made->code = compiled(pattern, kOptions | PCRE2_AUTO_CALLOUT);
    if (!made->code) return std::nullopt;
    made->pattern = std::string(pattern);
    return Regex(std::move(made));
}

Regex::Outcome Regex::search(std::string_view subject) const { return find(subject).outcome; }

Regex::Match Regex::find(std::string_view subject, size_t offset) const {
    Match result;
    if (offset > subject.size()) return result;
    uint32_t captures = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    const uint32_t pairs = captures + 1;
    SearchScratch& scratch = searchScratch();
    if (!scratch.prepare(pairs)) {
        result.outcome = Outcome::limitHit;
        return result;
    }
    // A view of nothing may carry a null pointer, which PCRE2 accepts only with length 0.
    static const char empty = 0;
    const char* bytes = subject.empty() ? &empty : subject.data();
    Work work{0, offset};
    pcre2_set_callout(scratch.context, countWork, &work);
    const pcre2_code* code = compiled_->code;
    if (subject.size() - offset >= longSubjectBytes) {
        if (const pcre2_code* machine = compiled_->forLongSubjects()) {
            scratch.prepareMachineStack();
            code = machine;
        }
    }
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), offset, 0, scratch.data,
                         scratch.context);
    result.outcome = outcomeOf(rc);
    if (result.outcome != Outcome::matched) return result;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data);
    for (uint32_t i = 0; i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET || (rc > 0 && i >= static_cast<uint32_t>(rc)))
            result.groups.emplace_back(std::nullopt);
        else
            result.groups.emplace_back(std::make_pair(ovector[2 * i], ovector[2 * i + 1]));
    }
    return result;
}

}  // namespace brask
