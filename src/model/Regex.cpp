#include "model/Regex.h"

#include <pcre2.h>

namespace brask {

struct Regex::Compiled {
    pcre2_code* code = nullptr;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        if (code) pcre2_code_free(code);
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

    SearchScratch() = default;
    SearchScratch(const SearchScratch&) = delete;
    SearchScratch& operator=(const SearchScratch&) = delete;
    ~SearchScratch() {
        if (data) pcre2_match_data_free(data);
        if (context) pcre2_match_context_free(context);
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
        case PCRE2_ERROR_NOMEMORY: return Regex::Outcome::limitHit;
        default: return Regex::Outcome::error;
    }
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern) {
    auto compiled = std::make_shared<Compiled>();
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return std::nullopt;
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_AUTO_CALLOUT, &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!compiled->code) return std::nullopt;
    return Regex(std::move(compiled));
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
    int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), offset, 0,
                         scratch.data, scratch.context);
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
