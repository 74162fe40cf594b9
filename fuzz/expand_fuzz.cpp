// libFuzzer target: the words of any line through expansion, assignment bookkeeping, folder
// changes and inline code, the way the shell rules walk a line (the disk is not touched).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/Expansion.h"
#include "shell/ShellLexer.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkExpansion(std::string_view word, const brask::RuleEngine::Expanded& expanded) {
    check(expanded.complete == expanded.unknowns.empty());
    if (brask::RuleEngine::expandsToItself(word)) check(expanded.text == word && expanded.complete);
    if (word.find_first_of("$`~") == std::string_view::npos) check(brask::RuleEngine::expandsToItself(word));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // The raw bytes as one word, with and without a known working folder.
    RuleEngine::Variables vars{{"A", "/a"}, {"HOME", "/Users/u"}};
    checkExpansion(text, RuleEngine::expand(text, vars, std::nullopt));
    checkExpansion(text, RuleEngine::expand(text, vars, std::string("/p")));
    (void)RuleEngine::hasGlob(text);
    (void)RuleEngine::codePaths(text);

    // The parsed line, command by command.
    // The line's words as the walker takes them: with a budget, split into fields.
    std::optional<std::string> cwd = "/p";
    RuleEngine::ExpansionBudget budget;
    budget.remaining = 1 << 20;
    for (const auto& command : ShellLexer::parse(text).commands) {
        RuleEngine::recordAssignments(command, vars, cwd, &budget);
        for (uint32_t k = 0; k < command.argv.size(); ++k) {
            std::vector<uint32_t> unquoted;
            for (const auto& split : command.splits) {
                check(split.word < command.argv.size() && split.offset < command.argv[split.word].size());
                if (split.word == k) unquoted.push_back(split.offset);
            }
            auto fields = RuleEngine::expandFields(command.argv[k], unquoted, vars, cwd, &budget);
            if (fields) check(fields->size() <= RuleEngine::maxFields);
        }
        check(budget.remaining <= 1 << 20);
        for (const auto& word : command.argv) checkExpansion(word, RuleEngine::expand(word, vars, cwd));
        for (const auto& word : command.redirOut) checkExpansion(word, RuleEngine::expand(word, vars, cwd));
        if (auto code = RuleEngine::inlineCode(command)) (void)RuleEngine::codePaths(*code);
        auto change = RuleEngine::cdTarget(command, vars, cwd);
        if (change.changes) {
            if (change.folder) check(!change.folder->empty() && change.folder->front() == '/');
            cwd = change.folder;
        }
    }
    return 0;
}
