#include "core/base/records.h"

#include <array>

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

constexpr std::array<std::string_view, 6> kResultFields = {"chunk_id", "file_path", "chunk_type",
                                                           "name",     "analysis",  "status"};
constexpr std::size_t kNameField = 3;

const json::StructSpec kResultSpec{
    .name = "AnalysisResult",
    .fields = kResultFields,
    .required = 0b111111 & ~(std::uint64_t{1} << kNameField),
    .array_min = kResultFields.size(),
};

Status read_result(json::Reader& reader, AnalysisResult& result) {
  std::uint64_t seen = 0;
  return reader.read_struct(
      kResultSpec,
      [&](std::size_t field) -> Status {
        std::size_t index = 0;
        switch (field) {
          case 0: return reader.read_string(result.chunk_id);
          case 1: return reader.read_string(result.file_path);
          case 2: {
            Status s = reader.read_variant(kChunkTypeJson, index);
            if (s.ok()) result.chunk_type = static_cast<ChunkType>(index);
            return s;
          }
          case 3: {
            std::string name;
            bool present = false;
            Status s = reader.read_optional_string(name, present);
            if (s.ok() && present) result.name = std::move(name);
            return s;
          }
          case 4: return reader.read_string(result.analysis);
          default: {
            Status s = reader.read_variant(kStatusJson, index);
            if (s.ok()) result.status = static_cast<ResultStatus>(index);
            return s;
          }
        }
      },
      seen);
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

void write_result(json::Writer& writer, const AnalysisResult& result) {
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
  writer.member("analysis", result.analysis);
  writer.member("status", json_name(result.status));
  writer.end_object();
}

std::string results_to_json(const std::vector<AnalysisResult>& results, bool pretty) {
  std::size_t estimate = 2;
  for (const AnalysisResult& r : results) estimate += r.analysis.size() + r.file_path.size() + 192;
  std::string out;
  out.reserve(estimate);
  json::Writer writer(out, pretty ? json::Writer::Style::Pretty : json::Writer::Style::Compact);
  writer.begin_array();
  for (const AnalysisResult& r : results) write_result(writer, r);
  writer.end_array();
  return out;
}

Result<std::vector<AnalysisResult>> results_from_json(std::string_view text) {
  json::Reader reader(text);
  std::vector<AnalysisResult> results;
  Status read = reader.read_array([&]() -> Status {
    AnalysisResult result;
    if (Status s = read_result(reader, result); !s.ok()) return s;
    results.push_back(std::move(result));
    return ok_status();
  });
  if (!read.ok()) return read.error();
  if (Status s = reader.expect_end(); !s.ok()) return s.error();
  return results;
}

}  // namespace morvex::core
