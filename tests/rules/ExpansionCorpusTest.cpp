#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "rules/Expansion.h"
#include "shell/ShellLexer.h"
#include "support/TestSupport.h"

namespace brask {
namespace {

// Every snippet of a large collection of real shell syntax (valid and malformed) goes through
// the parser and the expansion of every word, the way the shell rules walk a line.
TEST(ExpansionCorpus, RealShellSyntax) {
    auto text = platform::readFile(test::sourceDir() + "/../shared/corpora/shell_corpus.json");
    if (!text) GTEST_SKIP() << "shared shell corpus not present";
    auto corpus = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(corpus.is_array());
    auto start = std::chrono::steady_clock::now();
    size_t commands = 0;
    for (const auto& entry : corpus) {
        if (!entry.is_string()) continue;
        const std::string line = entry.get<std::string>();
        ParsedShell parsed = ShellLexer::parse(line);
        RuleEngine::Variables vars;
        std::optional<std::string> cwd = "/p";
        for (const auto& command : parsed.commands) {
            ++commands;
            RuleEngine::recordAssignments(command, vars, cwd);
            for (const auto& word : command.argv) {
                auto expanded = RuleEngine::expand(word, vars, cwd);
                EXPECT_EQ(expanded.complete, expanded.unknowns.empty()) << line;
            }
            if (auto code = RuleEngine::inlineCode(command)) RuleEngine::codePaths(*code);
            if (auto change = RuleEngine::cdTarget(command, vars, cwd); change.changes) cwd = change.folder;
        }
    }
    EXPECT_GT(commands, corpus.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace brask
