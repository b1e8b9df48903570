#include "core/base/records.h"

#include <array>

#include "core/base/buffer.h"
#include "core/base/json/reader.h"
#include "core/base/json/writer.h"
#include "core/base/languages.h"
#include "core/base/sha256.h"
#include "core/base/text.h"

namespace morvex::core {
namespace {

constexpr std::array<std::string_view, 4> kChunkTypeJson = {"function", "class", "module", "block"};
constexpr std::array<std::string_view, 4> kChunkTypeDisplay = {"Function", "Class", "Module", "Block"};
constexpr std::array<std::string_view, 4> kStatusJson = {"succeeded", "errored", "canceled", "expired"};
constexpr std::array<std::string_view, 4> kStatusDisplay = {"Succeeded", "Errored", "Canceled", "Expired"};

constexpr std::array<std::string_view, 10> kResultFields = {
    "chunk_id", "file_path", "chunk_type", "name", "analysis", "status", "start_line", "end_line", "content_sha256",
    "severity"};
constexpr std::size_t kNameField = 3;
// Texts from this size on are unescaped into huge pages (see core/base/buffer.h).
constexpr std::size_t kLargeText = std::size_t{4} << 20;
constexpr std::size_t kStartLineField = 6;
constexpr std::size_t kEndLineField = 7;
constexpr std::size_t kContentField = 8;
constexpr std::size_t kSeverityField = 9;
constexpr std::array<std::string_view, 6> kSeverityJson = {"none", "info", "low", "medium", "high", "critical"};

// The plain form knows the first six members; the line-carrying form all eight,
// its two line members optional.
const json::StructSpec kResultSpec{
    .name = "AnalysisResult",
    .fields = std::span(kResultFields).first(6),
    .required = 0b111111 & ~(std::uint64_t{1} << kNameField),
    .array_min = 6,
};
const json::StructSpec kResultWithLinesSpec{
    .name = "AnalysisResult",
    .fields = kResultFields,
    .required = kResultSpec.required,
    .array_min = 6,
};

Status read_line_number(json::Reader& reader, std::optional<std::uint64_t>& out) {
  if (reader.consume_null()) return ok_status();
  std::uint32_t value = 0;
  if (Status s = reader.read_u32(value); !s.ok()) return s;
  out = value;
  return ok_status();
}

// Reads one result into `result`, an AnalysisResult or a ResultView, its texts
// through `read_text` (which reads a string into the member's type).
template <typename Target, typename ReadText>
Status read_result(json::Reader& reader, Target& result, LineMembers lines, ReadText read_text) {
  std::uint64_t seen = 0;
  std::optional<std::uint64_t> start, end;
  Status status = reader.read_struct(
      lines == LineMembers::Include ? kResultWithLinesSpec : kResultSpec,
      [&](std::size_t field) -> Status {
        std::size_t index = 0;
        switch (field) {
          case 0: return read_text(result.chunk_id);
          case 1: return read_text(result.file_path);
          case 2: {
            Status s = reader.read_variant(kChunkTypeJson, index);
            if (s.ok()) result.chunk_type = static_cast<ChunkType>(index);
            return s;
          }
          case 3: {
            if (reader.consume_null()) return ok_status();
            typename decltype(result.name)::value_type name;
            Status s = read_text(name);
            if (s.ok()) result.name = std::move(name);
            return s;
          }
          case 4: return read_text(result.analysis);
          case 5: {
            Status s = reader.read_variant(kStatusJson, index);
            if (s.ok()) result.status = static_cast<ResultStatus>(index);
            return s;
          }
          case kStartLineField: return read_line_number(reader, start);
          case kEndLineField: return read_line_number(reader, end);
          case kContentField: {
            if (reader.consume_null()) return ok_status();
            typename decltype(result.content_sha256)::value_type digest;
            Status s = read_text(digest);
            if (s.ok()) result.content_sha256 = std::move(digest);
            return s;
          }
          case kSeverityField: {
            if (reader.consume_null()) return ok_status();
            Status s = reader.read_variant(kSeverityJson, index);
            if (s.ok()) result.severity = static_cast<Severity>(index);
            return s;
          }
          default: return reader.skip_value();
        }
      },
      seen);
  if (!status.ok() || lines == LineMembers::Omit) return status;
  // The errors point at the end of the result that holds the fault.
  const std::size_t at = reader.offset() - 1;
  if (start.has_value() != end.has_value()) {
    return reader.error_at(at, start ? "missing field `end_line` beside `start_line`"
                                   : "missing field `start_line` beside `end_line`");
  }
  if (start) {
    if (*start == 0 || *end < *start) {
      return reader.error_at(at, "invalid lines " + std::to_string(*start) + " to " + std::to_string(*end) +
                               ", expected 1 <= start_line <= end_line");
    }
    result.lines = LineRange{*start, *end};
  }
  return ok_status();
}

}  // namespace

std::string_view json_name(ChunkType type) { return kChunkTypeJson[static_cast<std::size_t>(type)]; }
std::string_view display_name(ChunkType type) { return kChunkTypeDisplay[static_cast<std::size_t>(type)]; }
std::string_view json_name(ResultStatus status) { return kStatusJson[static_cast<std::size_t>(status)]; }
std::string_view display_name(ResultStatus status) { return kStatusDisplay[static_cast<std::size_t>(status)]; }

std::optional<std::string_view> detect_language(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // No dot, or only a leading one (".ts", ".gitignore"): no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // Every known extension is ASCII, so an exact byte match also rules out
  // extensions that are not UTF-8.
  const std::string_view extension = name.substr(dot + 1);
  const languages::Language* language = languages::for_extension(extension);
  if (language == nullptr) return std::nullopt;
  return language->name;
}

std::string chunk_id(std::string_view file_path, std::uint64_t line) {
  std::string key;
  key.reserve(file_path.size() + 20);
  key.append(file_path);
  text::append_decimal(key, line);
  return Sha256::hex(key);
}

void write_result(json::Writer& writer, const AnalysisResult& result, LineMembers lines) {
  write_result(writer, ResultView::of(result), lines);
}

void write_result(json::Writer& writer, const ResultView& result, LineMembers lines) {
  writer.begin_object();
  writer.member("chunk_id", result.chunk_id);
  writer.member("file_path", result.file_path);
  writer.member("chunk_type", json_name(result.chunk_type));
  writer.key("name");
  if (result.name) {
    writer.string(*result.name);
  } else {
    writer.null();
  }
  writer.key("analysis");
  if (result.analysis_escaped) {
    writer.escaped_string(result.analysis);
  } else {
    writer.string(result.analysis);
  }
  writer.member("status", json_name(result.status));
  if (lines == LineMembers::Include) {
    writer.key("start_line");
    result.lines ? writer.number(result.lines->start) : writer.null();
    writer.key("end_line");
    result.lines ? writer.number(result.lines->end) : writer.null();
    if (result.content_sha256) writer.member("content_sha256", *result.content_sha256);
    if (result.severity) writer.member("severity", json_name(*result.severity));
  }
  writer.end_object();
}

std::string results_to_json(const std::vector<AnalysisResult>& results, bool pretty, LineMembers lines) {
  std::size_t estimate = 2;
  for (const AnalysisResult& r : results) estimate += r.analysis.size() + r.file_path.size() + 192;
  std::string out;
  // Escapes (a line feed is two bytes) may outgrow the estimate by a little.
  reserve_output(out, estimate + estimate / 8);
  json::Writer writer(out, pretty ? json::Writer::Style::Pretty : json::Writer::Style::Compact);
  writer.begin_array();
  for (const AnalysisResult& r : results) write_result(writer, r, lines);
  writer.end_array();
  return out;
}

Result<std::vector<AnalysisResult>> results_from_json(std::string_view text, LineMembers lines) {
  json::Reader reader(text);
  std::vector<AnalysisResult> results;
  Status read = reader.read_array([&]() -> Status {
    AnalysisResult result;
    const auto read_text = [&](std::string& out) { return reader.read_string(out); };
    if (Status s = read_result(reader, result, lines, read_text); !s.ok()) return s;
    results.push_back(std::move(result));
    return ok_status();
  });
  if (!read.ok()) return read.error();
  if (Status s = reader.expect_end(); !s.ok()) return s.error();
  return results;
}

Result<ResultViews> result_views_from_json(std::string_view text, LineMembers lines) {
  ResultViews views;
  // Every unescaped value is shorter than its written form, so the values of
  // the whole text fit in as many bytes as the text has; pages never written
  // cost nothing.
  views.unescaped.reset(new char[text.size() + 1]);
  if (text.size() >= kLargeText) advise_huge_pages(views.unescaped.get(), text.size());
  char* scratch = views.unescaped.get();
  json::Reader reader(text);
  const auto read_text = [&](std::string_view& out) { return reader.read_string_view(out, scratch); };
  Status read = reader.read_array([&]() -> Status {
    ResultView& result = views.results.emplace_back();
    return read_result(reader, result, lines, read_text);
  });
  if (!read.ok()) return read.error();
  if (Status s = reader.expect_end(); !s.ok()) return s.error();
  return views;
}

std::optional<std::vector<ResultView>> result_views_in_place(char* text, std::size_t size, LineMembers lines) {
  std::vector<ResultView> results;
  json::Reader reader = json::Reader::in_place(text, size);
  char* unused = nullptr;
  const auto read_text = [&](std::string_view& out) { return reader.read_string_view(out, unused); };
  Status read = reader.read_array([&]() -> Status {
    ResultView& result = results.emplace_back();
    return read_result(reader, result, lines, read_text);
  });
  if (!read.ok() || !reader.expect_end().ok()) return std::nullopt;
  return results;
}

}  // namespace morvex::core
