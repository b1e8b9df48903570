// The records that pass between the stages: the code chunk the chunker cuts and
// every later stage reads, the analysis result the aggregator makes and the
// renderers read, their two enumerations with both written forms, the JSON form
// of a result list, and the two helpers that give a file its language and a
// chunk its identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/severity.h"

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
  // The complete chunking's only (empty otherwise): the first lines of what
  // encloses the chunk, outermost first (a package or namespace statement, the
  // headers of the definitions it lies in), each trimmed; and whether the
  // chunk is a single line longer than the chunk bound.
  std::vector<std::string> context;
  bool oversized = false;

  friend bool operator==(const CodeChunk&, const CodeChunk&) = default;
};

// The first and last line of a chunk, counted from 1.
struct LineRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  friend bool operator==(const LineRange&, const LineRange&) = default;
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
  // Where the chunk lies, known when the result was joined through a request
  // manifest. Only the line-carrying JSON form (LineMembers::Include) holds it.
  std::optional<LineRange> lines = std::nullopt;
  // Known when the result was joined through a request manifest, and held
  // only by the line-carrying JSON form, as optional members after the lines:
  // the digest of the chunk's content, and the severity the analysis states.
  std::optional<std::string> content_sha256 = std::nullopt;
  std::optional<Severity> severity = std::nullopt;

  friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

// An analysis result whose texts it views rather than owns: the form the
// renderers read, whether the results come from a list or straight from a
// results JSON text, and what a join writes out without holding a list of
// results (write_result gives a result and its view the same JSON). It lives
// no longer than the texts it views.
struct ResultView {
  std::string_view chunk_id;
  std::string_view file_path;
  ChunkType chunk_type = ChunkType::Block;
  std::optional<std::string_view> name;
  std::string_view analysis;
  ResultStatus status = ResultStatus::Succeeded;
  std::optional<LineRange> lines = std::nullopt;
  std::optional<std::string_view> content_sha256 = std::nullopt;
  std::optional<Severity> severity = std::nullopt;
  // Whether `analysis` is given in its written form already, escaped as JSON
  // (without the quotation marks).
  bool analysis_escaped = false;

  static ResultView of(const AnalysisResult& result) {
    ResultView view;
    view.chunk_id = result.chunk_id;
    view.file_path = result.file_path;
    view.chunk_type = result.chunk_type;
    if (result.name) view.name = *result.name;
    view.analysis = result.analysis;
    view.status = result.status;
    view.lines = result.lines;
    if (result.content_sha256) view.content_sha256 = *result.content_sha256;
    view.severity = result.severity;
    return view;
  }
};

// Whether the JSON form of a result carries "start_line" and "end_line" after
// its six members (then "content_sha256" and "severity" where known). The
// plain form (Omit) writes none of them and, reading, skips them like any
// member it does not know.
enum class LineMembers : bool { Omit, Include };

// The language of a file from its extension (exact, case-sensitive): one of
// "typescript", "javascript", "python", "go", "rust", "ruby", "java", "php", or
// none. `path` is raw bytes; an extension that is not UTF-8 gives none.
std::optional<std::string_view> detect_language(std::string_view path);

// 64 lower-case hex digits of SHA-256 over `file_path` followed by `line` in decimal.
std::string chunk_id(std::string_view file_path, std::uint64_t line);

// Writes one result as a JSON object: all six members, `name` null when absent;
// with LineMembers::Include also "start_line" and "end_line" (both null when
// the lines are unknown).
void write_result(json::Writer& writer, const AnalysisResult& result, LineMembers lines = LineMembers::Omit);
void write_result(json::Writer& writer, const ResultView& result, LineMembers lines = LineMembers::Omit);

// The whole list as a JSON array; compact, or pretty with two-space indentation.
std::string results_to_json(const std::vector<AnalysisResult>& results, bool pretty,
                            LineMembers lines = LineMembers::Omit);

// Reads a JSON array of results (object or six-element array form). The error
// message is the reader's, with its position. With LineMembers::Include the
// optional "start_line" and "end_line" are read too (eight-element array form
// as well): both or neither, null meaning unknown, 1 <= start_line <= end_line.
Result<std::vector<AnalysisResult>> results_from_json(std::string_view text, LineMembers lines = LineMembers::Omit);

// Results read from a JSON text without a copy of each text: a member that
// holds no escape is viewed where it lies in the JSON text, which must outlive
// the views; one with escapes is unescaped into `unescaped`, owned here.
struct ResultViews {
  std::vector<ResultView> results;
  std::unique_ptr<char[]> unescaped;
};

// Reads what results_from_json reads, accepting and rejecting the same texts
// with the same errors, into views.
Result<ResultViews> result_views_from_json(std::string_view text, LineMembers lines = LineMembers::Omit);

// The same over a text the caller gives up: a value with escapes is
// unescaped over its own written form, and every view points into `text`.
// Nothing when the text does not read; it is changed then, so the caller reads
// the original with results_from_json for the error.
std::optional<std::vector<ResultView>> result_views_in_place(char* text, std::size_t size,
                                                              LineMembers lines = LineMembers::Omit);

// Counters over a result list; total is always the sum of the other four.
struct AggregationStats {
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t errored = 0;
  std::uint64_t canceled = 0;
  std::uint64_t expired = 0;

  static AggregationStats of(const std::vector<AnalysisResult>& results) {
    AggregationStats stats;
    for (const AnalysisResult& r : results) stats.add(r.status);
    return stats;
  }
  // Counts one more result of `status`.
  void add(ResultStatus status) {
    ++total;
    switch (status) {
      case ResultStatus::Succeeded: ++succeeded; break;
      case ResultStatus::Errored: ++errored; break;
      case ResultStatus::Canceled: ++canceled; break;
      case ResultStatus::Expired: ++expired; break;
    }
  }
  friend bool operator==(const AggregationStats&, const AggregationStats&) = default;
};

}  // namespace morvex::core
