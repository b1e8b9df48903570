// The records that pass between the stages: the code chunk the chunker cuts and
// every later stage reads, the analysis result the aggregator makes and the
// renderers read, their two enumerations with both written forms, the JSON form
// of a result list, and the two helpers that give a file its language and a
// chunk its identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace morvex::core {

namespace json {
class Writer;
}

enum class ChunkType : std::uint8_t { Function, Class, Module, Block };

// "function", "class", "module", "block": the only form JSON reads and writes.
std::string_view json_name(ChunkType type);
// "Function", "Class", "Module", "Block": the prompt, CSV and Markdown form.
std::string_view display_name(ChunkType type);

enum class ResultStatus : std::uint8_t { Succeeded, Errored, Canceled, Expired };

// "succeeded", "errored", "canceled", "expired".
std::string_view json_name(ResultStatus status);
// "Succeeded", "Errored", "Canceled", "Expired".
std::string_view display_name(ResultStatus status);

// One cut piece of a source file. Identifiers are not unique: two chunks of a
// file that start on the same line share one.
struct CodeChunk {
  std::string id;
  std::string file_path;
  std::string language;
  ChunkType chunk_type = ChunkType::Block;
  std::optional<std::string> name;
  std::string content;
  std::size_t start_line = 0;
  std::size_t end_line = 0;
  std::vector<std::string> imports;

  friend bool operator==(const CodeChunk&, const CodeChunk&) = default;
};

// The analysis of one chunk as the batch service returned it. The member order
// is the order of the JSON object.
struct AnalysisResult {
  std::string chunk_id;
  std::string file_path;
  ChunkType chunk_type = ChunkType::Block;
  std::optional<std::string> name;
  std::string analysis;
  ResultStatus status = ResultStatus::Succeeded;

  friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

// The language of a file from its extension (exact, case-sensitive): one of
// "typescript", "javascript", "python", "go", "rust", "ruby", "java", "php", or
// none. `path` is raw bytes; an extension that is not UTF-8 gives none.
std::optional<std::string_view> detect_language(std::string_view path);

// 64 lower-case hex digits of SHA-256 over `file_path` followed by `line` in decimal.
std::string chunk_id(std::string_view file_path, std::uint64_t line);

// Writes one result as a JSON object: all six members, `name` null when absent.
void write_result(json::Writer& writer, const AnalysisResult& result);

// The whole list as a JSON array; compact, or pretty with two-space indentation.
std::string results_to_json(const std::vector<AnalysisResult>& results, bool pretty);

// Reads a JSON array of results (object or six-element array form). The error
// message is the reader's, with its position.
Result<std::vector<AnalysisResult>> results_from_json(std::string_view text);

// Counters over a result list; total is always the sum of the other four.
struct AggregationStats {
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t errored = 0;
  std::uint64_t canceled = 0;
  std::uint64_t expired = 0;

  static AggregationStats of(const std::vector<AnalysisResult>& results) {
    AggregationStats stats;
    for (const AnalysisResult& r : results) {
      ++stats.total;
      switch (r.status) {
        case ResultStatus::Succeeded: ++stats.succeeded; break;
        case ResultStatus::Errored: ++stats.errored; break;
        case ResultStatus::Canceled: ++stats.canceled; break;
        case ResultStatus::Expired: ++stats.expired; break;
      }
    }
    return stats;
  }
  friend bool operator==(const AggregationStats&, const AggregationStats&) = default;
};

}  // namespace morvex::core
