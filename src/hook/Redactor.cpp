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

// How far past the cut the masking looks, so that a token the cut divides is still seen
// whole (or up to the end of the text it is written in): this many characters, then on to
// the end of the run of non-blank bytes there, but at most kWindowRunBytes further.
constexpr size_t kWindowCharacters = 256;
constexpr size_t kWindowRunBytes = 64 * 1024;

// Texts that a match of the row's pattern must contain: a row whose texts are all absent
// is not compiled or run, so a summary without secrets costs a few substring searches
// rather than nineteen compilations. Caseless rows compare ASCII letters without case; a
// text holding KELVIN SIGN or LATIN SMALL LETTER LONG S runs them anyway: in Unicode case
// folding these two are the only letters outside ASCII that match "k" and "s". The sharp s
// that stands for "ss" in the caseless rows is a needle of its own.
struct Row {
    const char* source;
    std::optional<int> keepGroup;
    std::array<std::string_view, 7> needles;  // unused places stay empty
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
     1, {"secret", "token", "passw", "key", "credential", "pa\u00df", "pa\u1e9e"}, true},
    {R"((?i)(--?(password|passwd|token|secret|api-key|apikey)[= ]\s*["']?)[^\s"']+)", 1,
     {"passw", "token", "secret", "api-key", "apikey", "pa\u00df", "pa\u1e9e"}, true},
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

// The rows are written for a regular expression engine whose word characters are the
// alphabetic ones, marks, decimal digits, connector punctuation and the two zero-width
// joiners, and whose caseless matching lets "ss" match a sharp s. PCRE2's \b in Unicode
// mode takes every number (superscript two, circled one) as part of a word and no mark,
// and its caseless matching folds one letter to one letter. So in caseless rows each "ss"
// also takes U+00DF and U+1E9E, and each \b comes in two forms: PCRE2's own, which is
// exact and fast for a text in which the two classes agree on every character (all of
// ASCII among them), and a boundary of the rows' word class for any other text.
constexpr std::string_view kWord = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])";

// A character on which PCRE2's word class and the rows' one disagree.
std::string disagreementSource() {
    const std::string word(kWord);
    return "[^\\x00-\\x7F](?:(?<=\\w)(?<!" + word + ")|(?<!\\w)(?<=" + word + "))";
}

bool isLetterS(char c) { return c == 's' || c == 'S'; }

std::string pcreSource(const Row& row, bool wordClass) {
    const std::string word(kWord);
    const std::string boundary = wordClass ? "(?(?<=" + word + ")(?!" + word + ")|(?=" + word + "))" : "\\b";
    std::string_view source(row.source);
    std::string out;
    bool inClass = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\\' && i + 1 < source.size()) {
            if (source[i + 1] == 'b' && !inClass)
                out += boundary;
            else
                out.append(source.substr(i, 2));
            ++i;
            continue;
        }
        if (c == '[') inClass = true;
        if (c == ']') inClass = false;
        if (row.caseless && !inClass && isLetterS(c) && i + 1 < source.size() && isLetterS(source[i + 1])) {
            out += "(?:ss|\\x{DF}|\\x{1E9E})";
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

pcre2_code* compileSource(const std::string& source) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (cc) pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP gives \s, \b and caseless matching their Unicode meaning; invalid UTF-8 in a
    // text is then never matched rather than an error.
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, cc);
    if (cc) pcre2_compile_context_free(cc);
    return re;
}

struct Compiled {
    Pattern pattern;
    // The pattern ends with the group "(@)", whose "@" is written back after the mask.
    bool restoresAt = false;
};

// Each pattern is compiled the first time a text may hold its secret, in the form the
// text needs, and then kept.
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
        for (auto* forms : {&native_, &classed_})
            for (auto& c : *forms)
                if (c.pattern.re) pcre2_code_free(const_cast<pcre2_code*>(c.pattern.re));
        if (disagreement_) pcre2_code_free(disagreement_);
        if (context_) pcre2_match_context_free(context_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    pcre2_match_context* context() const { return context_; }

    // Absent pattern (null re) when the row does not compile. The word-class form is the
    // one whose \b is the rows' own.
    const Compiled& row(size_t index, bool wordClass) {
        auto& once = wordClass ? classedOnce_[index] : nativeOnce_[index];
        auto& compiled = wordClass ? classed_[index] : native_[index];
        std::call_once(once, [&] { compiled = compile(kRows[index], wordClass); });
        return compiled;
    }

    const std::vector<Pattern>& all() {
        std::call_once(allOnce_, [&] {
            for (size_t i = 0; i < kRowCount; ++i)
                if (row(i, true).pattern.re) all_.push_back(row(i, true).pattern);
        });
        return all_;
    }

    // Whether PCRE2's own \b could tell a word boundary in the text otherwise than the rows
    // mean it; true also when that cannot be checked.
    bool needsWordClass(std::string_view text, pcre2_match_data* data) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return false;
        std::call_once(disagreementOnce_, [&] { disagreement_ = compileSource(disagreementSource()); });
        if (!disagreement_) return true;
        int rc = pcre2_match(disagreement_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                             context_);
        return rc != PCRE2_ERROR_NOMATCH;
    }

private:
    static Compiled compile(const Row& row, bool wordClass) {
        pcre2_code* re = compileSource(pcreSource(row, wordClass));
        if (!re) return {};
        bool restoresAt = std::string_view(row.source).ends_with("(@)");
        return {{re, row.keepGroup}, restoresAt};
    }

    pcre2_match_context* context_ = nullptr;
    std::array<std::once_flag, kRowCount> nativeOnce_, classedOnce_;
    std::array<Compiled, kRowCount> native_, classed_;
    std::once_flag allOnce_;
    std::vector<Pattern> all_;
    std::once_flag disagreementOnce_;
    pcre2_code* disagreement_ = nullptr;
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

// The cut's place in the text being built: in a stretch copied unchanged where it falls
// there (copying notes a stretch that begins at `copied`, with the cut placed when it lies
// before `before`), or right after the replacement of a match that runs across it.
struct Cut {
    size_t at;  // in the text read
    std::optional<size_t> placed;  // in the text built

    void copying(size_t copied, size_t before, const std::string& out) {
        if (!placed && at < before) placed = out.size() + (at > copied ? at - copied : 0);
    }
};

// One pattern over the whole text, every match replaced; false when nothing matched. The
// cut moves with the text, and a match across it is replaced whole, the cut after it.
bool apply(const Compiled& c, pcre2_match_context* context, pcre2_match_data* data, const std::string& text,
           std::string& out, size_t& cutAt) {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t copied = 0, start = 0;
    bool any = false;
    Cut cut{cutAt, std::nullopt};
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
        cut.copying(copied, from + 1, out);
        out.append(text, copied, from - copied);
        if (c.pattern.keepGroup && took(ov, rc, *c.pattern.keepGroup)) {
            int g = *c.pattern.keepGroup;
            out.append(text, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
            out += mask;
            if (c.restoresAt && rc > 2 && took(ov, rc, 2)) out += '@';
        } else {
            out += mask;
        }
        if (!cut.placed && cut.at < to) cut.placed = out.size();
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
    cut.copying(copied, text.size() + 1, out);
    out.append(text, copied, std::string::npos);
    cutAt = cut.placed.value_or(out.size());
    return true;
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The part of the text the masking looks at when it is cut after `cut` bytes, at the end
// of a character.
std::string_view window(std::string_view text, size_t cut) {
    size_t end = cut + Text::characterPrefix(text.substr(cut), kWindowCharacters).size();
    const size_t last = std::min(text.size(), end + kWindowRunBytes);
    while (end < last && !isBlankByte(text[end])) ++end;
    // Never end inside a UTF-8 sequence.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string cutOff(std::string text, size_t cut, bool isCut) {
    if (!isCut) return text;
    text.resize(std::min(cut, text.size()));
    return text + "\u2026";
}

}  // namespace

const std::vector<Pattern>& patterns() { return table().all(); }

std::string redact(std::string_view text, int64_t limit) {
    size_t keep = limit < 0 ? 0 : static_cast<size_t>(limit);
    // The text is masked a little past the cut and cut afterwards, where the cut has moved
    // to: a token that the cut divides is masked whole instead of showing its head.
    size_t cut = Text::characterPrefix(text, keep).size();
    const bool isCut = cut < text.size();
    std::string current(isCut ? window(text, cut) : text);

    Table& t = table();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    std::string next;
    bool folds = foldsIntoASCII(current);
    // Masking only takes characters out and puts bullets in, on which the two word classes
    // agree: what the window needs holds for every pass.
    std::optional<bool> wordClass;
    for (size_t i = 0; i < kRowCount; ++i) {
        if (!mayMatch(kRows[i], current, folds)) continue;
        if (!data) data.reset(pcre2_match_data_create(16, nullptr));
        if (!data) return cutOff(std::move(current), cut, isCut);
        if (!wordClass) wordClass = t.needsWordClass(current, data.get());
        const Compiled& c = t.row(i, *wordClass);
        if (!c.pattern.re) continue;
        if (apply(c, t.context(), data.get(), current, next, cut)) {
            current.swap(next);
            folds = foldsIntoASCII(current);
        }
    }
    return cutOff(std::move(current), cut, isCut);
}

bool containsSecret(std::string_view text) { return redact(text, INT64_MAX) != text; }

}  // namespace brask::Redactor
