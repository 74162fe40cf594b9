// In-process cost of judging one call and of masking one summary.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hook/Redactor.h"
#include "model/ActionEvent.h"
#include "model/BraskSettings.h"
#include "rules/RuleEngine.h"

namespace {

std::vector<std::string> corpus() {
    std::ifstream in(std::string(KESTRO_SOURCE_DIR) + "/bench/corpus/commands.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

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
    std::vector<brask::ActionEvent> events;
    for (const auto& line : lines) {
        brask::ActionEvent event(brask::Agent::claude, "PreToolUse", brask::Phase::preAction, "Bash",
                                 brask::ActionKind::shell, project, project);
        event.command = line;
        event.inputBytes = static_cast<int64_t>(line.size() + 200);
        events.push_back(std::move(event));
    }
    size_t matches = 0;
    for (auto _ : state) {
        for (const auto& event : events) matches += brask::RuleEngine::evaluate(event, settings).size();
    }
    benchmark::DoNotOptimize(matches);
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

}  // namespace
