// Lexing and parsing cost of the largest lines the rule engine lets through: 100,000 bytes,
// and 20,000 words. Each runs at several sizes so that the fitted complexity shows the cost
// growing linearly.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/ProcessMemory.h"
#include "rules/Expansion.h"
#include "shell/ShellLexer.h"

namespace {

// The hook sets up its allocator so at its start (cli/main.cpp); measured without it, every
// iteration past a few thousand words pays for faulting in again the pages the allocator
// gave back after the iteration before, which no hook call does.
const bool allocatorAsInTheHook = (brask::platform::keepFreedMemory(), true);

// A line of the given size mixing what agents write: quotes, substitutions, pipes,
// redirections, wrappers and here-documents.
std::string mixedLine(size_t bytes) {
    static const std::string piece =
        "sudo env A=1 nohup rm -rf \"$HOME/build dir\" 'x;y' $(git rev-parse --show-toplevel)/out 2>/dev/null | "
        "xargs -0 grep -n \"a\\\"b\" `pwd`/src > log.txt && bash -lc 'cd /tmp && ls' ; cat <<EOF\nbody line\nEOF\n";
    std::string line;
    line.reserve(bytes + piece.size());
    while (line.size() < bytes) line += piece;
    line.resize(bytes);
    return line;
}

std::string manyWords(size_t count) {
    std::string line = "echo";
    for (size_t k = 0; k < count; ++k) line += " w" + std::to_string(k);
    return line;
}

void BM_ParseLongLine(benchmark::State& state) {
    std::string line = mixedLine(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brask::ShellLexer::parse(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseLongLine)->RangeMultiplier(2)->Range(12'500, 100'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

void BM_ParseManyWords(benchmark::State& state) {
    std::string line = manyWords(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brask::ShellLexer::parse(line));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyWords)->RangeMultiplier(2)->Range(2'500, 20'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// Every word of the long line expanded, as the shell rules do.
void BM_ExpandLongLine(benchmark::State& state) {
    auto parsed = brask::ShellLexer::parse(mixedLine(static_cast<size_t>(state.range(0))));
    brask::RuleEngine::Variables vars;
    std::optional<std::string> cwd = "/p";
    for (auto _ : state) {
        for (const auto& word : parsed.allWords) benchmark::DoNotOptimize(brask::RuleEngine::expand(word, vars, cwd));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandLongLine)->RangeMultiplier(2)->Range(12'500, 100'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
