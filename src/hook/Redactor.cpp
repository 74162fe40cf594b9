#include "hook/Redactor.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>

#include "model/Text.h"

namespace brask::Redactor {
namespace {

// Bounds on one scan so that no text can make masking run away; a scan that reaches them
// keeps the matches it found before.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 20'000;

// Texts that a match of the row's pattern must contain: a row whose texts are all absent
// is not compiled or run, so a summary without secrets costs a few substring searches
// rather than nineteen compilations. Caseless rows compare ASCII letters without case; a
// text holding KELVIN SIGN or LATIN SMALL LETTER LONG S runs them anyway: in Unicode case
// folding these two are the only letters outside ASCII that match "k" and "s".
struct Row {
    const char* source;
    std::optional<int> keepGroup;
    std::array<std::string_view, 5> needles;  // unused places stay empty
    bool caseless = false;
};

// Token formats first (whole match masked), then the forms that keep their label.
const Row kRows[] = {
    // Private keys in PEM form, through the first end line or the end of the text.
    {R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|\z))", std::nullopt,
     {"-----BEGIN "}},
    // Cloud access key ids: long-term and temporary.
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", std::nullopt, {"AKIA", "ASIA"}},
    // Source-hosting tokens: personal, OAuth, user-to-server, server-to-server, refresh.
    {R"(\bgh[pousr]_[A-Za-z0-9]{20,}\b)", std::nullopt, {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}},
    // The same service's fine-grained personal access tokens.
    {R"(\bgithub_pat_[A-Za-z0-9_]{20,}\b)", std::nullopt, {"github_pat_"}},
    // A second source-hosting service's personal access tokens.
    {R"(\bglpat-[A-Za-z0-9_\-]{20,}\b)", std::nullopt, {"glpat-"}},
    // AI provider API keys, plain, project and service-account ones.
    {R"(\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_\-]{20,}\b)", std::nullopt, {"sk-"}},
    // Payment keys: secret, publishable and restricted, live or test.
    {R"(\b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{10,}\b)", std::nullopt, {"_live_", "_test_"}},
    // Chat workspace tokens: bot, app, user, refresh, session and rotating ones.
    {R"(\bxox[baprse]-[A-Za-z0-9\-]{10,}\b)", std::nullopt, {"xox"}},
    // Cloud API keys.
    {R"(\bAIza[A-Za-z0-9_\-]{35}\b)", std::nullopt, {"AIza"}},
    // Package registry access tokens.
    {R"(\bnpm_[A-Za-z0-9]{36}\b)", std::nullopt, {"npm_"}},
    // JSON Web Tokens: a header that opens with a key ("{" + '"' encodes as "eyJ").
    {R"(\beyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)", std::nullopt, {"eyJ"}},
    {R"((?i)(authorization:\s*(bearer|basic|token)\s+)[^\s'"]+)", 1, {"authorization:"}, true},
    {R"((?i)(\b[A-Z0-9_]*(SECRET|TOKEN|PASSWORD|PASSWD|API_?KEY|ACCESS_?KEY|PRIVATE_?KEY|CREDENTIALS?)[A-Z0-9_]*\s*[=:]\s*["']?)[^\s"'&]+)",
     1, {"secret", "token", "passw", "key", "credential"}, true},
    {R"((?i)(--?(password|passwd|token|secret|api-key|apikey)[= ]\s*["']?)[^\s"']+)", 1,
     {"passw", "token", "secret", "api-key", "apikey"}, true},
    {R"((\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlsh|mariadb|mariadb-dump)\b[^\n|;&]*?\s-p["']?)[^\s"']+)", 1,
     {"mysql", "mariadb"}},
    {R"((\bMYSQL_PWD\s*=\s*["']?)[^\s"']+)", 1, {"MYSQL_PWD"}},
    {R"((\bsshpass\s+-p\s*["']?)[^\s"']+)", 1, {"sshpass"}},
    {R"((\bredis-cli\b[^\n|;&]*?\s-a\s+["']?)[^\s"']+)", 1, {"redis-cli"}},
    {R"((://[^/\s:@]+:)[^@/\s]+(@))", 1, {"://"}},
};
constexpr size_t kRowCount = std::size(kRows);

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The needle is given in lower case.
bool containsCaseless(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < needle.size() && asciiLower(text[at + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool foldsIntoASCII(std::string_view text) {
    return text.find("\u212A") != std::string_view::npos || text.find("\u017F") != std::string_view::npos;
}

bool mayMatch(const Row& row, std::string_view text, bool folds) {
    if (row.caseless && folds) return true;
    return std::any_of(row.needles.begin(), row.needles.end(), [&](std::string_view needle) {
        if (needle.empty()) return false;
        return row.caseless ? containsCaseless(text, needle) : text.find(needle) != std::string_view::npos;
    });
}

struct Compiled {
    Pattern pattern;
    // The pattern ends with the group "(@)", whose "@" is written back after the mask.
    bool restoresAt = false;
};

// Each pattern is compiled the first time a text may hold its secret, and then kept.
class Table {
public:
    Table() {
        context_ = pcre2_match_context_create(nullptr);
        if (context_) {
            pcre2_set_match_limit(context_, kMatchLimit);
            pcre2_set_depth_limit(context_, kDepthLimit);
        }
    }
    ~Table() {
        for (auto& c : compiled_)
            if (c.pattern.re) pcre2_code_free(const_cast<pcre2_code*>(c.pattern.re));
        if (context_) pcre2_match_context_free(context_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    pcre2_match_context* context() const { return context_; }

    // Absent pattern (null re) when the row does not compile.
    const Compiled& row(size_t index) {
        std::call_once(once_[index], [&] { compiled_[index] = compile(kRows[index]); });
        return compiled_[index];
    }

    const std::vector<Pattern>& all() {
        std::call_once(allOnce_, [&] {
            for (size_t i = 0; i < kRowCount; ++i)
                if (row(i).pattern.re) all_.push_back(row(i).pattern);
        });
        return all_;
    }

private:
    static Compiled compile(const Row& row) {
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        if (cc) pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE offset = 0;
        std::string_view source(row.source);
        // UCP gives \b, \w, \s and caseless matching their Unicode meaning; invalid UTF-8
        // in a text is then never matched rather than an error.
        pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                       PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, cc);
        if (cc) pcre2_compile_context_free(cc);
        if (!re) return {};
        bool restoresAt = source.size() >= 3 && source.substr(source.size() - 3) == "(@)";
        return {{re, row.keepGroup}, restoresAt};
    }

    pcre2_match_context* context_ = nullptr;
    std::array<std::once_flag, kRowCount> once_;
    std::array<Compiled, kRowCount> compiled_;
    std::once_flag allOnce_;
    std::vector<Pattern> all_;
};

Table& table() {
    static Table instance;
    return instance;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

bool took(const PCRE2_SIZE* ovector, int rc, int group) {
    return group < rc && ovector[2 * group] != PCRE2_UNSET;
}

// One pattern over the whole text, every match replaced; false when nothing matched.
bool apply(const Compiled& c, pcre2_match_context* context, pcre2_match_data* data, const std::string& text,
           std::string& out) {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t copied = 0, start = 0;
    bool any = false;
    while (start <= text.size()) {
        int rc = pcre2_match(c.pattern.re, subject, text.size(), start, 0, data, context);
        if (rc <= 0) break;  // no further match, or a limit: keep what was found so far
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        size_t from = ov[0], to = ov[1];
        if (!any) {
            out.clear();
            out.reserve(text.size());
            any = true;
        }
        out.append(text, copied, from - copied);
        if (c.pattern.keepGroup && took(ov, rc, *c.pattern.keepGroup)) {
            int g = *c.pattern.keepGroup;
            out.append(text, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
            out += mask;
            if (c.restoresAt && rc > 2 && took(ov, rc, 2)) out += '@';
        } else {
            out += mask;
        }
        copied = to;
        if (to > from) {
            start = to;
        } else {
            if (to >= text.size()) break;
            size_t next = to;
            Text::decodeAt(text, next);
            start = next;
        }
    }
    if (!any) return false;
    out.append(text, copied, std::string::npos);
    return true;
}

}  // namespace

const std::vector<Pattern>& patterns() { return table().all(); }

std::string redact(std::string_view text, int64_t limit) {
    size_t keep = limit < 0 ? 0 : static_cast<size_t>(limit);
    std::string current = Text::characterPrefix(text, keep);
    if (current.size() < text.size()) current += "\u2026";

    Table& t = table();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    std::string next;
    bool folds = foldsIntoASCII(current);
    for (size_t i = 0; i < kRowCount; ++i) {
        if (!mayMatch(kRows[i], current, folds)) continue;
        const Compiled& c = t.row(i);
        if (!c.pattern.re) continue;
        if (!data) data.reset(pcre2_match_data_create(16, nullptr));
        if (!data) return current;
        if (apply(c, t.context(), data.get(), current, next)) {
            current.swap(next);
            folds = foldsIntoASCII(current);
        }
    }
    return current;
}

bool containsSecret(std::string_view text) { return redact(text, INT64_MAX) != text; }

}  // namespace brask::Redactor
