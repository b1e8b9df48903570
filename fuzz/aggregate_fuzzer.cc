// Fuzzes the aggregation of batch results (JSON Lines) against a small fixed
// chunk list, whose identifiers the seed corpus uses so that joins happen.
// Every outcome is a list or one error; a list joins each known identifier to
// its chunk, equals the lists of its lines aggregated one by one (no state
// leaks from one line to the next), and writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/results/aggregator.h"
#include "core/base/records.h"
#include "fuzz_check.h"

namespace {

using namespace morvex::core;

CodeChunk make_chunk(std::string path, std::size_t line, ChunkType type, std::optional<std::string> name) {
  CodeChunk chunk;
  chunk.id = chunk_id(path, line);
  chunk.file_path = std::move(path);
  chunk.language = "python";
  chunk.chunk_type = type;
  chunk.name = std::move(name);
  chunk.start_line = line == 0 ? 1 : line;
  chunk.end_line = chunk.start_line + 2;
  return chunk;
}

// Two chunks share one identifier, as a class and a method starting on one line can.
const std::vector<CodeChunk>& chunks() {
  static const std::vector<CodeChunk> list = {
      make_chunk("src/app.py", 0, ChunkType::Module, "app"),
      make_chunk("src/app.py", 3, ChunkType::Class, "Server"),
      make_chunk("src/app.py", 3, ChunkType::Function, "start"),
      make_chunk("lib/util.py", 10, ChunkType::Function, std::nullopt),
  };
  return list;
}

const CodeChunk* last_with_id(std::string_view id) {
  const CodeChunk* found = nullptr;
  for (const CodeChunk& chunk : chunks()) {
    if (chunk.id == id) found = &chunk;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<std::vector<AnalysisResult>> results = aggregator::aggregate(text, chunks());
  if (!results.ok()) {
    FUZZ_CHECK(results.error().message().starts_with("Failed to parse JSONL line: "));
    return 0;
  }
  for (const AnalysisResult& result : *results) {
    if (const CodeChunk* chunk = last_with_id(result.chunk_id)) {
      FUZZ_CHECK(result.file_path == chunk->file_path);
      FUZZ_CHECK(result.chunk_type == chunk->chunk_type);
      FUZZ_CHECK(result.name == chunk->name);
    } else {
      FUZZ_CHECK(result.file_path == "unknown:" + result.chunk_id);
      FUZZ_CHECK(result.chunk_type == ChunkType::Block);
      FUZZ_CHECK(!result.name.has_value());
    }
  }
  std::vector<AnalysisResult> line_by_line;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t feed = text.find('\n', pos);
    const std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    Result<std::vector<AnalysisResult>> one = aggregator::aggregate(line, chunks());
    FUZZ_CHECK(one.ok());
    line_by_line.insert(line_by_line.end(), one->begin(), one->end());
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  FUZZ_CHECK(line_by_line == *results);
  const AggregationStats stats = AggregationStats::of(*results);
  FUZZ_CHECK(stats.total == results->size());
  Result<std::vector<AnalysisResult>> back = results_from_json(results_to_json(*results, false));
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == *results);
  return 0;
}
