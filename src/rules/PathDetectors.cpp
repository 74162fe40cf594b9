/*
 * Turns the words of one shell command into the paths it may touch, and those paths into hits.
 * offeredPath and pathCandidates pick out path-like words. pathHits classifies one path as a
 * secret or a brask config file. resolvingPathHits adds the hits of the file a symlink leads to,
 * or reports the path as unasked when the platform's count of unanswered queries moved;
 * appendMatchedPathHits sends every wildcard match through it. downloadedFiles works out where
 * curl and wget write, and isDecoder picks out commands that decode base64-like text.
 */
#include "rules/PathDetectors.h"

#include <algorithm>

#include "model/Paths.h"
#include "model/Text.h"
#include "platform/FileQueryCache.h"
#include "rules/SecretPaths.h"
#include "shell/ShellCommand.h"
#include "shell/ShellLexer.h"

namespace brask::RuleEngine {
namespace {

// The first byte is compared before the rest: most texts differ there, and the
// comparison of the rest is a library call.
bool startsWith(std::string_view text, std::string_view prefix) {
    // An empty prefix matches any text; the first-byte test is skipped for it.
    return text.size() >= prefix.size() && (prefix.empty() || text.front() == prefix.front()) &&
           text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, char last) { return !text.empty() && text.back() == last; }

// A count or a file descriptor, not a file.
bool isAllNumeric(std::string_view word) {
    // An empty word counts as numeric, which is why offeredPath rejects empty words before
    // calling. Text::decodeAt must move pos past the character it decodes, or the loop would not
    // end.
    size_t pos = 0;
    while (pos < word.size()) {
        // An ASCII byte is a character of its own: every path word of a line comes here.
        if (static_cast<unsigned char>(word[pos]) < 0x80) {
            if (!ShellLexer::isNumeric(static_cast<char32_t>(word[pos++]))) return false;
            continue;
        }
        if (!ShellLexer::isNumeric(Text::decodeAt(word, pos))) return false;
    }
    return true;
}


// A short option cluster ("-fsSLo") whose last letter is the given one.
bool clusterEndsWith(std::string_view word, char letter) {
    // "-fsSLo" and "-o" both end with 'o'; "--go" does not, being a long option.
    return startsWith(word, "-") && !startsWith(word, "--") && endsWith(word, letter);
}

// Where a download of the address lands by default: the last component of its path.
std::string remoteFileName(std::string_view address) {
    std::string_view path = address;
    size_t start = 0;
    while (start < address.size()) {
        size_t mark = address.find('?', start);
        if (mark == std::string_view::npos) mark = address.size();
        if (mark > start) {
            path = address.substr(start, mark - start);
            break;
        }
        start = mark + 1;
    }
    return Paths::lastComponent(path);
}

// The letters of a short option cluster after its leading "-".
bool clusterHolds(std::string_view flag, std::string_view letters) {
    // The first byte is passed over, not checked, so the caller must already know the word begins
    // with "-"; isDecoder's anyFlag sees to that.
    return !startsWith(flag, "--") && flag.substr(1).find_first_of(letters) != std::string_view::npos;
}

}  // namespace

// Programs that pathHits treats as only reading: naming one of them never counts as changing a
// brask config file.
NameView readOnlyTools() {
    static constexpr auto names = nameTable("cat", "less", "more", "head", "tail", "grep", "rg", "ag", "jq", "wc",
                                            "ls", "stat", "file", "diff", "bat", "cmp", "md5", "shasum", "plutil",
                                            "open", "code");
    return names.view();
}

std::optional<std::string_view> offeredPath(std::string_view word) {
    if (startsWith(word, "<(")) return std::nullopt;  // a process substitution, parsed as a command of its own
    // One leading "@" or "<" is taken off, so "@body.json" offers "body.json". Then addresses
    // containing "://" and numbers such as "2" or "10" are dropped.
    if (startsWith(word, "@") || startsWith(word, "<")) word.remove_prefix(1);
    if (word.empty() || word.find("://") != std::string_view::npos || isAllNumeric(word)) return std::nullopt;
    return word;
}

// Copies each word forEachPathCandidate gives into an owned string, with the flag saying whether
// it was written.
std::vector<PathCandidate> pathCandidates(const ShellCommand& command) {
    std::vector<PathCandidate> candidates;
    forEachPathCandidate(command, [&](std::string_view word, bool written) {
        candidates.push_back({std::string(word), written});
    });
    return candidates;
}

std::string unlookedUpDetail(std::string_view shown) {
    return "the call names too many paths to look them all up on disk, " + std::string(shown) + " among them";
}

Hit globsLeftOutHit(std::string_view pattern) {
    return uncheckable("the call's wildcards reach too many files and folders to look them all up on disk, \u201C" +
                       std::string(pattern) + "\u201D among them");
}

// Uses the lists from SecretPaths::braskConfigLists and no names folder.
std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program) {
    return pathHits(path, writing, program, *SecretPaths::braskConfigLists());
}

std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                          const SecretPaths::ConfigLists& lists, const SecretPaths::NamesFolder* folder) {
    std::vector<Hit> hits;
    if (auto secret = folder ? SecretPaths::classify(path, *folder) : SecretPaths::classify(path))
        hits.push_back({SecretPaths::ruleId(secret->kind), (writing ? "writes to " : "touches ") + secret->label});
    if (SecretPaths::isBraskConfig(path, lists)) {
        // When a program is named, the tamper check goes by the program alone and `writing` is not
        // read. "cat" on a config file raises nothing, while any program outside readOnlyTools
        // raises brask.tamper. Without a program, `writing` decides.
        bool changes = program ? !readOnlyTools().contains(*program) : writing;
        if (changes)
            hits.push_back(
                {"brask.tamper", "changes " + Paths::tildify(path) + ", which controls agent hooks or the brask itself"});
    }
    return hits;
}

void appendMatchedPathHits(const std::vector<std::string>& matches, std::string_view pattern, bool writing,
                           std::optional<std::string_view> program, const SecretPaths::ConfigLists& lists,
                           std::vector<Hit>& hits) {
    // Built once for all matches. Each match goes through resolvingPathHits with links followed
    // and without a names folder.
    const std::string matchedBy = " (matched by \u201c" + std::string(pattern) + "\u201d)";
    for (const auto& match : matches) {
        for (auto& hit : resolvingPathHits(match, writing, program, true, lists)) {
            hit.reason += matchedBy;
            hits.push_back(std::move(hit));
        }
    }
}

Hit patternCouldMatchSecretHit(std::string_view pattern) {
    return {"secret.indirect", "reads \u201c" + std::string(pattern) + "\u201d, a pattern that could match a secret file"};
}

std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks) {
    return resolvingPathHits(path, writing, program, followLinks, *SecretPaths::braskConfigLists());
}

std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks, const SecretPaths::ConfigLists& lists,
                                   const SecretPaths::NamesFolder* folder) {
    std::vector<Hit> hits = pathHits(path, writing, program, lists, folder);
    if (!followLinks) return hits;
    // Whether Paths::symlinkTarget left the path unasked shows only as the platform's count of
    // unanswered queries moving during the call, so the count is read before and after.
    const int64_t unansweredBefore = platform::unansweredQueries();
    auto target = Paths::symlinkTarget(path);
    if (platform::unansweredQueries() != unansweredBefore) {
        // Where the path leads was not asked: it may be a link to any file, a secret too.
        const std::string shown = Paths::tildify(path);
        hits.push_back({"secret.indirect", std::string(writing ? "writes to " : "reads ") + shown +
                                               ", which was not looked up and could be a link to a secret file"});
        hits.push_back(uncheckable(unlookedUpDetail(shown)));
        // Nothing is known of where the path leads, so no target hits are sought.
        return hits;
    }
    if (!target) return hits;
    const std::string through = " (through the symlink " + Paths::tildify(path) + ")";
    // The target is judged with the same lists but without `folder`. Each of its reasons ends with
    // the link's name.
    for (auto& hit : pathHits(*target, writing, program, lists)) hits.push_back({hit.ruleId, hit.reason + through});
    return hits;
}

std::vector<std::string> downloadedFiles(const ShellCommand& command) {
    const std::string_view name = command.program();
    const bool curl = name == "curl";
    if (!curl && name != "wget") return {};
    // Redirections of standard output count as downloaded files too.
    std::vector<std::string> files(command.redirOut.begin(), command.redirOut.end());
    std::vector<std::string> remoteNames;
    for (const auto& operand : command.operands())
        if (operand.find("://") != std::string::npos) remoteNames.push_back(remoteFileName(operand));
    auto addRemoteNames = [&] { files.insert(files.end(), remoteNames.begin(), remoteNames.end()); };

    const std::vector<std::string> args = command.args();
    bool namesOutput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool hasNext = i + 1 < args.size();
        if (curl) {
            if ((word == "-o" || word == "--output" || clusterEndsWith(word, 'o')) && hasNext) files.push_back(args[i + 1]);
            if (startsWith(word, "--output=")) files.push_back(word.substr(9));
            if (word == "-O" || word == "--remote-name" || clusterEndsWith(word, 'O')) addRemoteNames();
        } else {
            if ((word == "-O" || word == "--output-document") && hasNext) files.push_back(args[i + 1]);
            if (startsWith(word, "--output-document=")) files.push_back(word.substr(18));
            if (word == "-O" || startsWith(word, "--output-document") || word == "-qO-") namesOutput = true;
        }
    }
    if (!curl && !namesOutput) addRemoteNames();
    // Empty names are dropped, and so is "-", which stands for standard output.
    std::erase_if(files, [](const std::string& file) { return file.empty() || file == "-"; });
    return files;
}

bool isDecoder(const ShellCommand& command) {
    const std::string_view name = command.program();
    // Every command of a line comes here: the flags are looked at in place.
    auto anyFlag = [&](auto test) {
        for (size_t k = 1; k < command.argv.size(); ++k) {
            const std::string& word = command.argv[k];
            if (word.size() > 1 && word.front() == '-' && test(word)) return true;
        }
        return false;
    };
    if (name == "base64" || name == "gbase64" || name == "base32")
        return anyFlag([](const std::string& flag) {
            // A cluster holding d or D counts as decoding, so "-di" decodes.
            return flag == "--decode" || startsWith(flag, "--decode=") || clusterHolds(flag, "dD");
        });
    if (name == "openssl") {
        const std::vector<std::string> operands = command.operands();
        if (operands.empty() || (operands.front() != "base64" && operands.front() != "enc")) return false;
        // openssl counts only as its base64 or enc subcommand, and only with "-d" written as a
        // word of its own.
        return anyFlag([](const std::string& flag) { return flag == "-d"; });
    }
    if (name == "xxd") return anyFlag([](const std::string& flag) { return clusterHolds(flag, "r"); });
    // uudecode counts whatever its flags.
    return name == "uudecode";
}

}  // namespace brask::RuleEngine
