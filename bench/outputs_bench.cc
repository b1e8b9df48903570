// Speed of every output format on tens of thousands of realistic results:
// analyses of a few KB in Markdown quoting real code (so with the quotes, angle
// brackets, ampersands and line breaks that the formats must escape) and
// non-ASCII prose, some results errored, canceled or expired. Reported as bytes
// of output per second of the process's CPU time: rendering is single-threaded,
// so on a quiet machine that equals wall time, and on a shared one it is the
// steadier figure (the Time column still shows wall time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "batch_data.h"
#include "core/outputs/outputs.h"

namespace morvex::bench {
namespace {

using core::AnalysisResult;
using core::ResultStatus;

constexpr std::size_t kResults = 20000;

const std::vector<AnalysisResult>& results() {
  static const std::vector<AnalysisResult> list = [] {
    const std::vector<CodeChunk> chunks = load_chunks(source_root(), 24u << 20);
    std::vector<AnalysisResult> out;
    out.reserve(kResults);
    for (std::size_t i = 0; i < kResults && !chunks.empty(); ++i) {
      const CodeChunk& chunk = chunks[i % chunks.size()];
      AnalysisResult& r = out.emplace_back();
      r.chunk_id = chunk.id;
      r.file_path = chunk.file_path;
      r.chunk_type = static_cast<core::ChunkType>(i % 4);
      r.name = chunk.name;
      switch (i % 50) {
        case 7:
          r.status = ResultStatus::Errored;
          r.analysis = "invalid_request_error: prompt is too long: 212345 tokens > 200000 maximum";
          continue;
        case 19: r.status = ResultStatus::Canceled; r.analysis = "Request canceled"; continue;
        case 31: r.status = ResultStatus::Expired; r.analysis = "Request expired"; continue;
        default: r.status = ResultStatus::Succeeded;
      }
      std::string& text = r.analysis;
      text = "## Résumé\n\nLa fonction « " + chunk.name.value_or("anonyme") + " » de `" + chunk.file_path +
             "` traite ses entrées ainsi — voir ci-dessous. 概要：この関数は入力を検証します。 "
             "Keine offensichtlichen Fehler, aber die “Fehlerbehandlung” könnte strenger sein ✅.\n\n```" +
             chunk.language + "\n";
      text.append(chunk.content, 0, 2400);
      text.append("\n```\n\n- Entrées : les arguments ci-dessus.\n- Sorties : la valeur renvoyée.\n"
                  "- Risques : le cas \"undefined\" & les valeurs < 0 ne sont pas vérifiés.\n");
    }
    return out;
  }();
  return list;
}

void BM_Render(benchmark::State& state, const char* format) {
  const std::vector<AnalysisResult>& list = results();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = core::outputs::render(list, format);
    if (!text.ok()) {
      state.SkipWithError(text.error().message().c_str());
      break;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["results"] = static_cast<double>(list.size());
  state.counters["MB_out"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_Render, json, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, jsonl, "jsonl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, markdown, "markdown")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, html, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, sarif, "sarif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, vector, "vector")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvex::bench

BENCHMARK_MAIN();
