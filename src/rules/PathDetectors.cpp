#include "rules/PathDetectors.h"

#include "model/Paths.h"
#include "rules/SecretPaths.h"

namespace brask::RuleEngine {

const std::unordered_set<std::string_view>& readOnlyTools() {
    static const std::unordered_set<std::string_view> names{"cat",  "less", "more", "head",   "tail",   "grep", "rg",
                                                            "ag",   "jq",   "wc",   "ls",     "stat",   "file", "diff",
                                                            "bat",  "cmp",  "md5",  "shasum", "plutil", "open", "code"};
    return names;
}

std::vector<Hit> pathHits(const std::string& path, bool writing, std::optional<std::string_view> program) {
    std::vector<Hit> hits;
    if (auto secret = SecretPaths::classify(path))
        hits.push_back({SecretPaths::ruleId(secret->kind), (writing ? "writes to " : "touches ") + secret->label});
    if (SecretPaths::isBraskConfig(path)) {
        bool changes = program ? !readOnlyTools().contains(*program) : writing;
        if (changes)
            hits.push_back(
                {"brask.tamper", "changes " + Paths::tildify(path) + ", which controls agent hooks or the brask itself"});
    }
    return hits;
}

std::vector<Hit> resolvingPathHits(const std::string& path, bool writing, std::optional<std::string_view> program,
                                   bool followLinks) {
    std::vector<Hit> hits = pathHits(path, writing, program);
    if (!followLinks) return hits;
    auto target = Paths::symlinkTarget(path);
    if (!target) return hits;
    const std::string through = " (through the symlink " + Paths::tildify(path) + ")";
    for (auto& hit : pathHits(*target, writing, program)) hits.push_back({hit.ruleId, hit.reason + through});
    return hits;
}

}  // namespace brask::RuleEngine
