#include "model/Regex.h"

#include <pcre2.h>

namespace brask {

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        if (context) pcre2_match_context_free(context);
        if (code) pcre2_code_free(code);
    }
};

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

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

struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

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
    compiled->context = pcre2_match_context_create(nullptr);
    if (!compiled->context) return std::nullopt;
    pcre2_set_match_limit(compiled->context, matchLimit);
    pcre2_set_depth_limit(compiled->context, depthLimit);
    pcre2_set_heap_limit(compiled->context, heapLimitKiB);
    return Regex(std::move(compiled));
}

Regex::Outcome Regex::search(std::string_view subject) const { return find(subject).outcome; }

Regex::Match Regex::find(std::string_view subject, size_t offset) const {
    Match result;
    if (offset > subject.size()) return result;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(compiled_->code, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_copy(compiled_->context));
    if (!data || !context) {
        result.outcome = Outcome::limitHit;
        return result;
    }
    // A view of nothing may carry a null pointer, which PCRE2 accepts only with length 0.
    static const char empty = 0;
    const char* bytes = subject.empty() ? &empty : subject.data();
    Work work{0, offset};
    pcre2_set_callout(context.get(), countWork, &work);
    int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), offset, 0,
                         data.get(), context.get());
    result.outcome = outcomeOf(rc);
    if (result.outcome != Outcome::matched) return result;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    uint32_t pairs = pcre2_get_ovector_count(data.get());
    for (uint32_t i = 0; i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET || (rc > 0 && i >= static_cast<uint32_t>(rc)))
            result.groups.emplace_back(std::nullopt);
        else
            result.groups.emplace_back(std::make_pair(ovector[2 * i], ovector[2 * i + 1]));
    }
    return result;
}

}  // namespace brask
