// Speed of a scan against its ideal, the time to parse the same files once with
// the same grammars on one thread, divided by the workers. The parts of a scan
// (the walk alone, the chunking of every file on one thread) are measured too,
// so that a miss shows which stage owns the cost.
//
// The repository is $MORVEX_BENCH_REPO, else the corpus that bench/corpus.js
// assembles in bench/corpus/repo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/analyser.h"
#include "core/chunker.h"
#include "core/config.h"
#include "core/parser.h"
#include "core/thread_pool.h"
#include "core/walker.h"

namespace morvex::bench {
namespace {

using core::walker::FileEntry;

std::string repo_root() {
  if (const char* dir = std::getenv("MORVEX_BENCH_REPO")) return dir;
  return MORVEX_SOURCE_DIR "/bench/corpus/repo";
}

// The walked files and their texts, read once so that the parse-only figure
// holds no file reading.
struct Corpus {
  std::vector<FileEntry> files;
  std::vector<std::string> texts;
  std::uint64_t bytes = 0;
};

const Corpus* corpus() {
  static const Corpus* loaded = [] () -> const Corpus* {
    auto files = core::walker::walk_repo(repo_root(), core::Config());
    if (!files.ok() || files->empty()) return nullptr;
    auto* c = new Corpus;
    c->files = std::move(*files);
    for (const FileEntry& f : c->files) {
      std::ifstream in(f.raw_path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      c->texts.push_back(std::move(text).str());
      c->bytes += c->texts.back().size();
    }
    return c;
  }();
  return loaded;
}

bool skip_without_corpus(benchmark::State& state) {
  if (corpus() != nullptr) return false;
  state.SkipWithError(("no source files under " + repo_root() + "; run node bench/corpus.js").c_str());
  return true;
}

void set_counters(benchmark::State& state, std::size_t chunks) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus()->bytes));
  state.counters["files"] = static_cast<double>(corpus()->files.size());
  state.counters["source_bytes"] = static_cast<double>(corpus()->bytes);
  state.counters["workers"] = static_cast<double>(core::thread_pool::default_pool().worker_count());
  if (chunks > 0) state.counters["chunks"] = static_cast<double>(chunks);
}

// The ideal's numerator: every file parsed once, on this thread, texts in memory.
void BM_ParseOnlyOneThread(benchmark::State& state) {
  if (skip_without_corpus(state)) return;
  const Corpus& c = *corpus();
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      auto tree = core::parser::parse_source(c.texts[i], c.files[i].language);
      benchmark::DoNotOptimize(tree);
    }
  }
  set_counters(state, 0);
}
BENCHMARK(BM_ParseOnlyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a scan does, as CoreAnalyser::scan does it: the walk, then every file
// read, parsed and cut on the process-wide pool.
void BM_Scan(benchmark::State& state) {
  if (skip_without_corpus(state)) return;
  const core::CoreAnalyser analyser{core::Config()};
  std::size_t chunks = 0;
  for (auto _ : state) {
    auto result = analyser.scan(repo_root());
    if (!result.ok()) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    chunks = result->size();
    benchmark::DoNotOptimize(result->data());
  }
  set_counters(state, chunks);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk alone (it reads every kept file once to count its lines).
void BM_Walk(benchmark::State& state) {
  if (skip_without_corpus(state)) return;
  for (auto _ : state) {
    auto files = core::walker::walk_repo(repo_root(), core::Config());
    benchmark::DoNotOptimize(files);
  }
  set_counters(state, 0);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every file read, parsed and cut on this thread: against the parse-only
// figure it shows what reading and cutting add to parsing.
void BM_ChunkOneThread(benchmark::State& state) {
  if (skip_without_corpus(state)) return;
  const core::Config config;
  const std::string root = repo_root();
  std::size_t chunks = 0;
  for (auto _ : state) {
    chunks = 0;
    for (const FileEntry& entry : corpus()->files) {
      auto result = core::chunker::chunk_file(entry, config.chunk_by, root);
      if (result.ok()) chunks += result->size();
      benchmark::DoNotOptimize(result);
    }
  }
  set_counters(state, chunks);
}
BENCHMARK(BM_ChunkOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvex::bench

BENCHMARK_MAIN();
