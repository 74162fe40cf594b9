#include "hook/Redactor.h"

#include <memory>

#include "model/Text.h"

namespace brask::Redactor {
namespace {

// Bounds on one scan so that no text can make masking run away; a scan that reaches them
// keeps the matches it found before.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 20'000;

struct Row {
    const char* source;
    std::optional<int> keepGroup;
};

// Token formats first (whole match masked), then the forms that keep their label.
const Row kRows[] = {
    // Private keys in PEM form, through the first end line or the end of the text.
    {R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|\z))", std::nullopt},
    // Cloud access key ids: long-term and temporary.
    {R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", std::nullopt},
    // Source-hosting tokens: personal, OAuth, user-to-server, server-to-server, refresh.
    {R"(\bgh[pousr]_[A-Za-z0-9]{20,}\b)", std::nullopt},
    // The same service's fine-grained personal access tokens.
    {R"(\bgithub_pat_[A-Za-z0-9_]{20,}\b)", std::nullopt},
    // A second source-hosting service's personal access tokens.
    {R"(\bglpat-[A-Za-z0-9_\-]{20,}\b)", std::nullopt},
    // AI provider API keys, plain, project and service-account ones.
    {R"(\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_\-]{20,}\b)", std::nullopt},
    // Payment keys: secret, publishable and restricted, live or test.
    {R"(\b(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{10,}\b)", std::nullopt},
    // Chat workspace tokens: bot, app, user, refresh, session and rotating ones.
    {R"(\bxox[baprse]-[A-Za-z0-9\-]{10,}\b)", std::nullopt},
    // Cloud API keys.
    {R"(\bAIza[A-Za-z0-9_\-]{35}\b)", std::nullopt},
    // Package registry access tokens.
    {R"(\bnpm_[A-Za-z0-9]{36}\b)", std::nullopt},
    // JSON Web Tokens: a header that opens with a key ("{" + '"' encodes as "eyJ").
    {R"(\beyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\b)", std::nullopt},
    {R"((?i)(authorization:\s*(bearer|basic|token)\s+)[^\s'"]+)", 1},
    {R"((?i)(\b[A-Z0-9_]*(SECRET|TOKEN|PASSWORD|PASSWD|API_?KEY|ACCESS_?KEY|PRIVATE_?KEY|CREDENTIALS?)[A-Z0-9_]*\s*[=:]\s*["']?)[^\s"'&]+)",
     1},
    {R"((?i)(--?(password|passwd|token|secret|api-key|apikey)[= ]\s*["']?)[^\s"']+)", 1},
    {R"((\b(?:mysql|mysqldump|mysqladmin|mysqlimport|mysqlsh|mariadb|mariadb-dump)\b[^\n|;&]*?\s-p["']?)[^\s"']+)", 1},
    {R"((\bMYSQL_PWD\s*=\s*["']?)[^\s"']+)", 1},
    {R"((\bsshpass\s+-p\s*["']?)[^\s"']+)", 1},
    {R"((\bredis-cli\b[^\n|;&]*?\s-a\s+["']?)[^\s"']+)", 1},
    {R"((://[^/\s:@]+:)[^@/\s]+(@))", 1},
};

struct Compiled {
    Pattern pattern;
    // The pattern ends with the group "(@)", whose "@" is written back after the mask.
    bool restoresAt = false;
};

struct Table {
    std::vector<Compiled> compiled;
    std::vector<Pattern> patterns;
    pcre2_match_context* context = nullptr;

    Table() {
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        if (cc) pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
        for (const auto& row : kRows) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            std::string_view source(row.source);
            // UCP gives \b, \w, \s and caseless matching their Unicode meaning; invalid UTF-8
            // in a text is then never matched rather than an error.
            pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                           PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, cc);
            if (!re) continue;
            bool restoresAt = source.size() >= 3 && source.substr(source.size() - 3) == "(@)";
            compiled.push_back({{re, row.keepGroup}, restoresAt});
            patterns.push_back({re, row.keepGroup});
        }
        if (cc) pcre2_compile_context_free(cc);
        context = pcre2_match_context_create(nullptr);
        if (context) {
            pcre2_set_match_limit(context, kMatchLimit);
            pcre2_set_depth_limit(context, kDepthLimit);
        }
    }
    ~Table() {
        for (auto& c : compiled) pcre2_code_free(const_cast<pcre2_code*>(c.pattern.re));
        if (context) pcre2_match_context_free(context);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

const Table& table() {
    static const Table instance;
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

const std::vector<Pattern>& patterns() { return table().patterns; }

std::string redact(std::string_view text, int64_t limit) {
    size_t keep = limit < 0 ? 0 : static_cast<size_t>(limit);
    std::string current = Text::characterPrefix(text, keep);
    if (current.size() < text.size()) current += "\u2026";

    const Table& t = table();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(16, nullptr));
    if (!data) return current;
    std::string next;
    for (const auto& c : t.compiled) {
        if (apply(c, t.context, data.get(), current, next)) current.swap(next);
    }
    return current;
}

bool containsSecret(std::string_view text) { return redact(text, INT64_MAX) != text; }

}  // namespace brask::Redactor
