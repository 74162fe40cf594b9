// Real command lines, valid and malformed, through the whole shell walker: every hit names a
// rule of the catalogue and gives a reason.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/ActionEvent.h"
#include "platform/Platform.h"
#include "rules/RuleCatalog.h"
#include "rules/ShellRules.h"
#include "shell/ShellLexer.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

// Builds the list by reading a JSON array from the shared corpora folder beside the test sources.
// It keeps each plain string entry, and each object's "command" when that is a string. A missing
// file, or text that does not parse to an array (parsing is called without exceptions), gives an
// empty list instead of a failure.
std::vector<std::string> corpusLines(const std::string& file) {
    std::vector<std::string> lines;
    auto text = platform::readFile(test::sourceDir() + "/../shared/corpora/" + file);
    if (!text) return lines;
    auto corpus = nlohmann::json::parse(*text, nullptr, false);
    if (!corpus.is_array()) return lines;
    for (const auto& entry : corpus) {
        if (entry.is_string()) lines.push_back(entry.get<std::string>());
        if (entry.is_object() && entry.contains("command") && entry["command"].is_string()) {
            lines.push_back(entry["command"].get<std::string>());
        }
    }
    return lines;
}

TEST(RuleHitsCorpus, EveryHitNamesACatalogueRule) {
    std::vector<std::string> lines = corpusLines("shell_corpus.json");
    const std::vector<std::string> peer = corpusLines("peer_corpus.json");
    lines.insert(lines.end(), peer.begin(), peer.end());
    // Skips only when both corpora give no lines, so either file alone is enough to run.
    if (lines.empty()) GTEST_SKIP() << "shared corpora not present";

    test::TempDir home;
    // Points the home folder at an empty temporary folder, so no rule that looks at the home sees
    // the real one.
    test::ScopedEnv homeOverride("KESTRO_HOME_OVERRIDE", home.path());
    test::TempDir project;
    size_t hits = 0;
    for (const std::string& line : lines) {
        // Builds a fresh event for each line so nothing set for one command carries into the next;
        // the working folder and the project are the same empty temporary folder.
        ActionEvent event(Agent::claude, "PreToolUse", Phase::preAction, "Bash", ActionKind::shell, project.path(),
                          project.path());
        event.command = line;
        for (const RuleEngine::Hit& hit : RuleEngine::shellHits(ShellLexer::parse(line), event)) {
            ++hits;
            EXPECT_NE(RuleCatalog::byId(hit.ruleId), nullptr) << hit.ruleId << " from " << line;
            EXPECT_FALSE(hit.reason.empty()) << hit.ruleId << " from " << line;
        }
    }
    // Needs at least one hit in total, so the two checks inside the loop have run at least once
    // rather than passing on no hits.
    EXPECT_GT(hits, 0u);
}

}  // namespace
}  // namespace brask
