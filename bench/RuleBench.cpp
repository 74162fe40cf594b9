// In-process cost of judging one call and of masking one summary.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "hook/Redactor.h"
#include "model/ActionEvent.h"
#include "model/BraskSettings.h"
#include "platform/FileQueryCache.h"
#include "rules/RuleEngine.h"
#include "rules/ShellRules.h"
#include "shell/ShellLexer.h"

namespace {

// Reads the command corpus one line per entry and drops empty lines; if the file cannot be opened,
// getline fails at once and the list is empty, so the benchmark then times no calls.
std::vector<std::string> corpus() {
    std::ifstream in(std::string(KESTRO_SOURCE_DIR) + "/bench/corpus/commands.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Only the mode is changed from the default settings.
brask::BraskSettings enforceSettings() {
    brask::BraskSettings settings;
    settings.mode = brask::ProtectionMode::enforce;
    return settings;
}

void BM_EvaluateCorpus(benchmark::State& state) {
    // A private home keeps the user's own files out of the measurement.
    ::setenv("KESTRO_HOME_OVERRIDE", "/tmp/kestro-bench-home", 1);
    const auto lines = corpus();
    const auto settings = enforceSettings();
    const std::string project = KESTRO_SOURCE_DIR;
    // The events are built before the timed loop, so only the judging is measured; each takes its
    // line's size plus 200 as its input size, so a 50-byte line gives 250.
    std::vector<brask::ActionEvent> events;
    for (const auto& line : lines) {
        brask::ActionEvent event(brask::Agent::claude, "PreToolUse", brask::Phase::preAction, "Bash",
                                 brask::ActionKind::shell, project, project);
        event.command = line;
        event.inputBytes = static_cast<int64_t>(line.size() + 200);
        events.push_back(std::move(event));
    }
    // The match counts of every iteration are summed and handed to DoNotOptimize, so the calls to
    // evaluate cannot be dropped as unused.
    size_t matches = 0;
    for (auto _ : state) {
        for (const auto& event : events) matches += brask::RuleEngine::evaluate(event, settings).size();
    }
    benchmark::DoNotOptimize(matches);
    // One item is one line judged, so the reported rate is lines per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
    state.counters["lines"] = static_cast<double>(events.size());
}
BENCHMARK(BM_EvaluateCorpus)->Unit(benchmark::kMillisecond);

void BM_RedactSummary(benchmark::State& state) {
    std::string summary;
    const std::string chunk =
        "curl -H 'Authorization: Bearer abc' https://api.example.com/v1/items?page=2 && export KEY=value; ";
    while (summary.size() < 2000) summary += chunk;
    summary.resize(2000);
    for (auto _ : state) benchmark::DoNotOptimize(brask::Redactor::redact(summary, 2000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactSummary)->Unit(benchmark::kMicrosecond);

// The walk of the longest lines (parsed beforehand), each with its own file-question cache as
// in a hook call, at several sizes: its cost grows with the line, not faster.
const std::string walkHome = "/tmp/kestro-bench-walk";

// Errors from mkdir are ignored, so a later run finds the folders already there and goes on; the
// return value is the deepest folder, walkHome + "/deep" followed by 400 "/d".
std::string makeFolders() {
    ::mkdir(walkHome.c_str(), 0700);
    ::mkdir((walkHome + "/project").c_str(), 0700);
    std::string deep = walkHome + "/deep";
    ::mkdir(deep.c_str(), 0700);
    // The path grows before each mkdir, so each call makes one level inside the one before.
    for (int i = 0; i < 400; ++i) ::mkdir((deep += "/d").c_str(), 0700);
    return deep;
}

void walk(benchmark::State& state, const std::string& line) {
    ::setenv("KESTRO_HOME_OVERRIDE", walkHome.c_str(), 1);
    // The line is parsed once, outside the timed loop, so only the rule walk is measured.
    const auto parsed = brask::ShellLexer::parse(line);
    brask::ActionEvent event(brask::Agent::claude, "PreToolUse", brask::Phase::preAction, "Bash",
                             brask::ActionKind::shell, walkHome + "/project", walkHome + "/project");
    event.command = line;
    for (auto _ : state) {
        brask::platform::FileQueryCache queries;
        benchmark::DoNotOptimize(brask::RuleEngine::shellHits(parsed, event));
    }
    // Items are the line's commands or operands, and SetComplexityN gives the same count to the
    // linear fit that Complexity(oN) asks for.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

// Commands that each write a new file of the project folder.
void BM_WalkRedirections(benchmark::State& state) {
    makeFolders();
    std::string line;
    // Only the first command has no leading ";": a size of 2 gives "echo>out0.txt;echo>out1.txt".
    for (int64_t i = 0; i < state.range(0); ++i) line += (i ? ";echo>out" : "echo>out") + std::to_string(i) + ".txt";
    walk(state, line);
}
BENCHMARK(BM_WalkRedirections)->Arg(1500)->Arg(3000)->Arg(6000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// One rm command after a "cd" into a folder 400 levels deep.
void BM_WalkDeepRemovals(benchmark::State& state) {
    // A size of 2 gives "cd <deep folder> && rm x0 x1".
    std::string line = "cd " + makeFolders() + " && rm";
    for (int64_t i = 0; i < state.range(0); ++i) line += " x" + std::to_string(i);
    walk(state, line);
}
BENCHMARK(BM_WalkDeepRemovals)->Arg(4750)->Arg(9500)->Arg(19000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
