// Cost of looking for unsafe launches: the hook's walk over its ancestors (0 examines none,
// 5 is what every hook call before an action pays) and the app's scan of all of the user's
// processes.
#include <benchmark/benchmark.h>

#include "hook/ProcessInspector.h"

namespace {

void BM_AncestorUnsafeReasons(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(brask::ProcessInspector::ancestorUnsafeReasons(depth));
}
BENCHMARK(BM_AncestorUnsafeReasons)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_UnsafeAgentProcesses(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(brask::ProcessInspector::unsafeAgentProcesses());
}
BENCHMARK(BM_UnsafeAgentProcesses)->Unit(benchmark::kMillisecond);

}  // namespace
