#include "core/results/aggregator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/base/buffer.h"
#include "core/base/echo.h"
#include "core/base/json/reader.h"
#include "core/base/json/writer.h"
#include "core/base/utf8.h"
#include "core/results/id_table.h"

namespace morvex::core::aggregator {
namespace {

// ---------------------------------------------------------------------------
// The raw records of one result line. Only what the derivation uses is kept:
// later content blocks, the content types and the unused members are read to
// check their form and then dropped.

}  // namespace

struct RawLine {
  // Ready for the next line. The texts are overwritten by the next read, so
  // their buffers are kept: a long text then grows once, not on every line.
  void reset() { has_text = has_error = false; }

  std::string custom_id;
  std::string type;  // result.type
  bool has_text = false;
  std::string text;  // text of the first content block that has one
  bool has_error = false;
  std::string error_type;
  std::string error_message;
};

namespace {

constexpr std::array<std::string_view, 2> kBatchResultFields = {"custom_id", "result"};
constexpr std::array<std::string_view, 3> kResultBodyFields = {"type", "message", "error"};
constexpr std::array<std::string_view, 1> kMessageFields = {"content"};
constexpr std::array<std::string_view, 2> kContentFields = {"type", "text"};
// The service nests the error of an errored result one level down in an error
// of type "error": {"type":"error","error":{"type":"overloaded_error",...}}.
constexpr std::array<std::string_view, 3> kErrorFields = {"type", "message", "error"};
constexpr std::array<std::string_view, 2> kInnerErrorFields = {"type", "message"};

// In the array form every member must be given, null standing for an absent one.
const json::StructSpec kBatchResult{"RawBatchResult", kBatchResultFields, 0b11, kBatchResultFields.size()};
const json::StructSpec kResultBody{"RawResultBody", kResultBodyFields, 0b001, kResultBodyFields.size()};
const json::StructSpec kMessage{"RawMessage", kMessageFields, 0b1, kMessageFields.size()};
const json::StructSpec kContent{"RawContent", kContentFields, 0b01, kContentFields.size()};
// `message` is required too, unless the inner error stands in for it (checked
// after the read); the array form holds type and message only.
const json::StructSpec kError{"RawError", kErrorFields, 0b001, 2, false, 2};
const json::StructSpec kInnerError{"RawError", kInnerErrorFields, 0b11, kInnerErrorFields.size()};

// Reads one RawBatchResult into a RawLine. The record's shape is fixed and
// shallow; whatever nesting the unknown members hold is the reader's skip_value.
class LineParser {
 public:
  // With `escaped`, the text is kept in its written form (see Reader::read_string_escaped).
  LineParser(json::Reader& reader, RawLine& out, bool escaped) : reader_(reader), out_(out), escaped_(escaped) {}

  Status read_batch_result() {
    return read(kBatchResult, [this](std::size_t field) {
      return field == 0 ? reader_.read_string(out_.custom_id) : read_result_body();
    });
  }

 private:
  Status read(const json::StructSpec& record, const std::function<Status(std::size_t)>& read_field) {
    std::uint64_t seen = 0;
    return reader_.read_struct(record, read_field, seen);
  }

  Status read_result_body() {
    return read(kResultBody, [this](std::size_t field) -> Status {
      if (field == 0) return reader_.read_string(out_.type);
      if (reader_.consume_null()) return ok_status();  // message and error are optional
      return field == 1 ? read_message() : read_error();
    });
  }

  Status read_message() {
    // content is required and must be an array: null is a type error.
    return read(kMessage, [this](std::size_t) { return reader_.read_array([this] { return read_content(); }); });
  }

  Status read_content() {
    bool has_text = false;
    Status status = read(kContent, [&](std::size_t field) -> Status {
      if (field == 0) return reader_.read_string(scratch_);
      if (reader_.consume_null()) return ok_status();
      // Only the first block with a text is wanted; later ones are checked and dropped.
      has_text = true;
      if (out_.has_text || !escaped_) return reader_.read_string(out_.has_text ? scratch_ : out_.text);
      out_.text.clear();
      return reader_.read_string_escaped(out_.text);
    });
    if (status.ok() && has_text) out_.has_text = true;
    return status;
  }

  Status read_error() {
    out_.has_error = true;
    std::string_view inner;
    std::uint64_t seen = 0;
    Status status = reader_.read_struct(
        kError,
        [this, &inner](std::size_t field) {
          if (field < 2) return reader_.read_string(field == 0 ? out_.error_type : out_.error_message);
          // Any value may stand here, as under a member the record does not list.
          const std::size_t begin = reader_.offset();
          Status skipped = reader_.skip_value();
          inner = reader_.text().substr(begin, reader_.offset() - begin);
          return skipped;
        },
        seen);
    if (!status.ok() || (seen & 0b010) != 0) return status;
    if (read_inner_error(inner)) return ok_status();
    return reader_.error_at(reader_.offset() - 1, "missing field `message`");
  }

  // An inner error object with string type and message gives the line's error.
  bool read_inner_error(std::string_view value) {
    if (value.empty()) return false;
    json::Reader inner(value);
    std::uint64_t seen = 0;
    Status status = inner.read_struct(
        kInnerError,
        [&](std::size_t field) { return inner.read_string(field == 0 ? out_.error_type : out_.error_message); }, seen);
    return status.ok() && (seen & 0b11) == 0b11 && inner.expect_end().ok();
  }

  json::Reader& reader_;
  RawLine& out_;
  bool escaped_;
  std::string scratch_;
};

// ---------------------------------------------------------------------------
// Status and analysis text from result.type.

// The analysis of a line: a view of the line's own text, of a fixed text, or of
// `scratch` where it is made of parts.
LineResult derive_outcome(const RawLine& line, bool escaped, std::string& scratch) {
  const std::string_view type = line.type;
  const std::string_view id = line.custom_id;
  if (type == "succeeded") {
    if (!line.has_text) return {id, std::string_view(), ResultStatus::Succeeded};
    return {id, line.text, ResultStatus::Succeeded, escaped};
  }
  if (type == "errored") {
    if (!line.has_error) return {id, "Unknown error", ResultStatus::Errored};
    scratch.assign(line.error_type).append(": ").append(line.error_message);
    return {id, scratch, ResultStatus::Errored};
  }
  if (type == "canceled") return {id, "Request was canceled", ResultStatus::Canceled};
  if (type == "expired") return {id, "Request expired", ResultStatus::Expired};
  scratch.assign("Unknown result type: ").append(type);
  return {id, scratch, ResultStatus::Errored};
}

Error line_error(const Error& cause, std::string_view line) {
  std::string message = "Failed to parse JSONL line: ";
  message.append(cause.message()).append(" \u2014 line: ");
  append_echo(message, line);
  return Error(std::move(message));
}

}  // namespace

ResultLines::ResultLines(std::string_view results_text, TextForm form)
    : begin_(results_text.data()),
      next_(results_text.data()),
      end_(results_text.data() + results_text.size()),
      escaped_(form == TextForm::Escaped),
      raw_(std::make_unique<RawLine>()) {}

ResultLines::~ResultLines() = default;

Result<bool> ResultLines::next(LineResult& out) {
  while (next_ != end_) {
    // Split at line feeds; the carriage return of a CRLF is white space and
    // goes with the trimming of every Unicode white space (a byte-order mark is
    // not one).
    const char* feed = static_cast<const char*>(std::memchr(next_, '\n', end_ - next_));
    const std::string_view line = utf8::trim_white_space(std::string_view(next_, (feed ? feed : end_) - next_));
    if (line.empty()) {
      next_ = feed ? feed + 1 : end_;
      continue;
    }
    raw_->reset();
    json::Reader reader(line);
    Status status = LineParser(reader, *raw_, escaped_).read_batch_result();
    if (status.ok()) status = reader.expect_end();
    if (!status.ok()) {
      // Which line of the text it is, counted only now that one is at fault.
      const auto number = static_cast<std::size_t>(std::count(begin_, next_, '\n')) + 1;
      return line_error(status.error(), line).at_line(number);
    }
    next_ = feed ? feed + 1 : end_;
    out = derive_outcome(*raw_, escaped_, scratch_);
    return true;
  }
  return false;
}

Status for_each_result(std::string_view results_text, TextForm form, const std::function<void(const LineResult&)>& take) {
  ResultLines lines(results_text, form);
  LineResult line;
  for (;;) {
    Result<bool> read = lines.next(line);
    if (!read.ok()) return read.error();
    if (!*read) return ok_status();
    take(line);
  }
}

Result<std::vector<AnalysisResult>> read_results(std::string_view results_text,
                                                 const std::function<void(AnalysisResult&)>& join) {
  std::vector<AnalysisResult> results;
  Status read = for_each_result(results_text, TextForm::Plain, [&](const LineResult& line) {
    AnalysisResult& result = results.emplace_back();
    result.chunk_id = line.custom_id;
    result.analysis = line.analysis;
    result.status = line.status;
    join(result);
  });
  if (!read.ok()) return read.error();
  return results;
}

void mark_unknown(AnalysisResult& result) {
  result.file_path.reserve(8 + result.chunk_id.size());
  result.file_path.assign("unknown:").append(result.chunk_id);
  result.chunk_type = ChunkType::Block;
  result.name.reset();
  result.lines.reset();
}

void write_line_result(const LineResult& line, const std::optional<Place>& place, LineMembers lines,
                       json::Writer& writer, WrittenCounts* counts) {
  ResultView view;
  view.chunk_id = line.custom_id;
  view.analysis = line.analysis;
  view.status = line.status;
  view.analysis_escaped = line.escaped;
  std::string unknown_path;
  if (place) {
    view.file_path = place->file_path;
    view.chunk_type = place->chunk_type;
    view.name = place->name;
    view.lines = place->lines;
    if (lines == LineMembers::Include) {
      view.content_sha256 = place->content_sha256;
      if (view.status == ResultStatus::Succeeded) view.severity = stated_severity(line.analysis, line.escaped);
    }
  } else {
    unknown_path.reserve(8 + line.custom_id.size());
    unknown_path.assign("unknown:").append(line.custom_id);
    view.file_path = unknown_path;
    if (counts != nullptr) ++counts->unknown;
  }
  if (counts != nullptr) counts->stats.add(view.status);
  write_result(writer, view, lines);
}

Status write_results(std::string_view results_text, const Locate& locate, LineMembers lines, json::Writer& writer,
                     WrittenCounts* counts) {
  return for_each_result(results_text, TextForm::Escaped, [&](const LineResult& line) {
    write_line_result(line, locate(line.custom_id), lines, writer, counts);
  });
}

std::size_t json_size_estimate(std::string_view results_text) {
  // A short line (a canceled result) may grow by its place, a long one shrinks
  // by the service's members it drops; the string grows if the guess is short.
  return results_text.size() + results_text.size() / 4 + 4096;
}

namespace {

results::IdTable<const CodeChunk*> chunk_index(const std::vector<CodeChunk>& chunks) {
  // Later chunks replace earlier ones with the same identifier.
  results::IdTable<const CodeChunk*> index(chunks.size());
  for (const CodeChunk& chunk : chunks) index[chunk.id] = &chunk;
  return index;
}

}  // namespace

Result<std::vector<AnalysisResult>> aggregate(std::string_view results_text, const std::vector<CodeChunk>& chunks) {
  const results::IdTable<const CodeChunk*> index = chunk_index(chunks);
  return read_results(results_text, [&index](AnalysisResult& result) {
    const CodeChunk* const* found = index.find(result.chunk_id);
    if (found == nullptr) return mark_unknown(result);
    const CodeChunk& chunk = **found;
    result.file_path = chunk.file_path;
    result.chunk_type = chunk.chunk_type;
    result.name = chunk.name;
  });
}

Result<std::string> aggregate_json(std::string_view results_text, const std::vector<CodeChunk>& chunks) {
  const results::IdTable<const CodeChunk*> index = chunk_index(chunks);
  std::string out;
  reserve_document(out, json_size_estimate(results_text));
  json::Writer writer(out);
  writer.begin_array();
  Status written = write_results(
      results_text,
      [&index](std::string_view id) -> std::optional<Place> {
        const CodeChunk* const* found = index.find(id);
        if (found == nullptr) return std::nullopt;
        const CodeChunk& chunk = **found;
        Place place;
        place.file_path = chunk.file_path;
        place.chunk_type = chunk.chunk_type;
        if (chunk.name) place.name = *chunk.name;
        return place;
      },
      LineMembers::Omit, writer);
  if (!written.ok()) return written.error();
  writer.end_array();
  return out;
}

}  // namespace morvex::core::aggregator
