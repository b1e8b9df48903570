// Speed of the batch request JSON: the requests built from chunks of real code
// and written as compact JSON, reported as bytes of JSON per second.
#include <benchmark/benchmark.h>

#include "batch_data.h"
#include "core/requests/batch_builder.h"

namespace morvex::bench {
namespace {

const std::vector<CodeChunk>& chunks() {
  static const std::vector<CodeChunk> loaded = scan_chunks(bench_repo());
  return loaded;
}

// build_requests and requests_to_json together: what buildRequests does after its scan.
void BM_BuildRequestsJson(benchmark::State& state) {
  const core::Config config;
  const std::vector<CodeChunk>& list = chunks();  // scanned once, before timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = core::batch_builder::requests_to_json(core::batch_builder::build_requests(list, config));
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["chunks"] = static_cast<double>(chunks().size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildRequestsJson)->Unit(benchmark::kMillisecond);

// The same JSON written straight from the chunks, without the request list.
void BM_BuildRequestsJsonDirect(benchmark::State& state) {
  const core::Config config;
  const std::vector<CodeChunk>& list = chunks();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = core::batch_builder::build_requests_json(list, config);
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BuildRequestsJsonDirect)->Unit(benchmark::kMillisecond);

// The JSON writing alone, from requests already built.
void BM_RequestsToJson(benchmark::State& state) {
  const auto requests = core::batch_builder::build_requests(chunks(), core::Config());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = core::batch_builder::requests_to_json(requests);
    bytes += json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RequestsToJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvex::bench

BENCHMARK_MAIN();
