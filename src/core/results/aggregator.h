// Aggregation: reads the batch service's results (JSON Lines, one result per
// line) and joins every result to its chunk by identifier, giving one
// AnalysisResult per non-blank line, or one error for the whole text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"

namespace morvex::core::aggregator {

// Joins `results_text` to `chunks` (read only). Fails with
// "Failed to parse JSONL line: <reader's description> — line: <trimmed line>".
Result<std::vector<AnalysisResult>> aggregate(std::string_view results_text, const std::vector<CodeChunk>& chunks);

// The same results as their compact JSON array (results_to_json of
// `aggregate`), written as the lines are read, without a list of results.
Result<std::string> aggregate_json(std::string_view results_text, const std::vector<CodeChunk>& chunks);

// One result line, read: its custom id, status and analysis text. The views
// hold until the next line is read.
struct LineResult {
  std::string_view custom_id;
  std::string_view analysis;
  ResultStatus status = ResultStatus::Succeeded;
  bool escaped = false;  // `analysis` in its written form, escaped as JSON (see TextForm)
};

// How a line's analysis text is given: as the text itself, or, for a caller
// that only writes it out as JSON again, in the escaped form the JSON writer
// gives it, read in one pass (the fixed and composed texts of the other
// outcomes always come plain).
enum class TextForm : bool { Plain, Escaped };

struct RawLine;

// The result lines of a text, read one at a time: one result per non-blank
// line, in line order.
class ResultLines {
 public:
  ResultLines(std::string_view results_text, TextForm form);
  ResultLines(const ResultLines&) = delete;
  ResultLines& operator=(const ResultLines&) = delete;
  ~ResultLines();

  // Reads the next result into `line` (its views hold until the next call);
  // false after the last one. Fails as `aggregate`, at the first line that
  // does not read, and then stays at that line.
  Result<bool> next(LineResult& line);

  // Bytes of the text read so far.
  std::size_t offset() const { return static_cast<std::size_t>(next_ - begin_); }

 private:
  const char* begin_;
  const char* next_;  // the start of the next line; end_ once all are read
  const char* end_;
  bool escaped_;
  std::unique_ptr<RawLine> raw_;
  std::string scratch_;
};

// The reading that every join shares: each result of ResultLines in turn.
// Fails as `aggregate`, at the first line that does not read.
Status for_each_result(std::string_view results_text, TextForm form,
                       const std::function<void(const LineResult&)>& take);

// The same lines as results, each with its chunk_id, analysis and status; `join`
// then fills in what the custom id names (file path, chunk type, name, lines).
Result<std::vector<AnalysisResult>> read_results(std::string_view results_text,
                                                 const std::function<void(AnalysisResult&)>& join);

// What a result whose custom id names nothing gets: the file path "unknown:"
// followed by the id, chunk type Block, no name and no lines.
void mark_unknown(AnalysisResult& result);

// Where the chunk a custom id names lies, as views of the chunk's own texts.
struct Place {
  std::string_view file_path;
  ChunkType chunk_type = ChunkType::Block;
  std::optional<std::string_view> name;
  std::optional<LineRange> lines;
  std::optional<std::string_view> content_sha256;
};

// The place of a custom id, or none when the id names no chunk.
using Locate = std::function<std::optional<Place>(std::string_view custom_id)>;

// What a written list holds: the results by status, and how many of them
// matched no chunk.
struct WrittenCounts {
  AggregationStats stats;
  std::uint64_t unknown = 0;
};

// Writes the result of one line as the next element of the array `writer` has
// open: joined to `place`, or marked unknown (as mark_unknown does) without
// one; adds it to `counts` when given. With lines, a joined result also gets
// its chunk's content digest and the severity its analysis states.
void write_line_result(const LineResult& line, const std::optional<Place>& place, LineMembers lines,
                       json::Writer& writer, WrittenCounts* counts);

// Reads the lines as for_each_result does and writes each result as the next
// element of the array `writer` has open: joined where `locate` finds its chunk,
// marked unknown (as mark_unknown does) where it does not; adds them to
// `counts` when given. On failure the writer's text holds part of the list and
// is to be discarded.
Status write_results(std::string_view results_text, const Locate& locate, LineMembers lines, json::Writer& writer,
                     WrittenCounts* counts = nullptr);

// Room for the JSON array of the results of `results_text`: about the text's
// size, since an analysis is never longer written than read.
std::size_t json_size_estimate(std::string_view results_text);

}  // namespace morvex::core::aggregator
