// Speed of aggregation (without its scan): results JSON Lines shaped like the
// batch service's, a few KB a line, joined to chunks of real code, reported as
// bytes of JSON Lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "batch_data.h"
#include "core/results/aggregator.h"

namespace morvex::bench {
namespace {

// The JSON array the addon hands back, written as the lines are read.
void BM_Aggregate(benchmark::State& state) {
  const std::vector<CodeChunk> chunks = scan_chunks(bench_repo());
  const std::string results = make_results(chunks);
  for (auto _ : state) {
    auto json = core::aggregator::aggregate_json(results, chunks);
    if (!json.ok()) {
      state.SkipWithError(json.error().message().substr(0, 300).c_str());
      break;
    }
    benchmark::DoNotOptimize(json->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * results.size()));
  state.counters["lines"] = static_cast<double>(chunks.size());
  state.counters["MB"] = static_cast<double>(results.size()) / 1e6;
}
BENCHMARK(BM_Aggregate)->Unit(benchmark::kMillisecond);

// The list of result records, as the library's callers in C++ get it.
void BM_AggregateRecords(benchmark::State& state) {
  const std::vector<CodeChunk> chunks = scan_chunks(bench_repo());
  const std::string results = make_results(chunks);
  for (auto _ : state) {
    auto list = core::aggregator::aggregate(results, chunks);
    if (!list.ok()) {
      state.SkipWithError(list.error().message().substr(0, 300).c_str());
      break;
    }
    benchmark::DoNotOptimize(list->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * results.size()));
  state.counters["lines"] = static_cast<double>(chunks.size());
  state.counters["MB"] = static_cast<double>(results.size()) / 1e6;
}
BENCHMARK(BM_AggregateRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvex::bench

BENCHMARK_MAIN();
