// The SARIF 2.1.0 log: one run of the tool "morvex" with one rule per chunk
// type that occurs (in order of first occurrence) and one result per analysis
// result, in input order, pointing at its file. The level follows the status.
// With lines, each location also names the chunk's region (startLine and
// endLine) and its uri is the path as a percent-encoded URI reference.
#include <array>

#include "core/base/json/writer.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {


struct Rule {
  std::string_view id;
  std::string_view description;
};

constexpr std::array<Rule, 4> kRules = {{
    {"morvex/function-review", "Analysis of a function chunk"},
    {"morvex/class-review", "Analysis of a class chunk"},
    {"morvex/module-review", "Analysis of a module chunk"},
    {"morvex/block-review", "Analysis of a code block chunk"},
}};

}  // namespace

void append_uri_path(std::string& out, std::string_view path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
}

namespace {

const Rule& rule_of(ChunkType type) { return kRules[static_cast<std::size_t>(type)]; }

std::string_view level_of(ResultStatus status) {
  switch (status) {
    case ResultStatus::Succeeded: return "note";
    case ResultStatus::Errored: return "error";
    case ResultStatus::Canceled: return "warning";
    case ResultStatus::Expired: return "warning";
  }
  return "warning";
}

void write_rules(json::Writer& writer, std::span<const ResultView> results) {
  std::array<bool, kRules.size()> seen{};
  writer.begin_array();
  for (const ResultView& r : results) {
    const auto index = static_cast<std::size_t>(r.chunk_type);
    if (seen[index]) continue;
    seen[index] = true;
    writer.begin_object();
    writer.member("id", kRules[index].id);
    writer.key("shortDescription");
    writer.begin_object();
    writer.member("text", kRules[index].description);
    writer.end_object();
    writer.end_object();
  }
  writer.end_array();
}

void write_sarif_result(json::Writer& writer, const ResultView& r, LineMembers lines, std::string& uri) {
  writer.begin_object();
  writer.member("ruleId", rule_of(r.chunk_type).id);
  writer.key("message");
  writer.begin_object();
  writer.member("text", r.analysis);
  writer.end_object();
  writer.member("level", level_of(r.status));
  writer.key("locations");
  writer.begin_array();
  writer.begin_object();
  writer.key("physicalLocation");
  writer.begin_object();
  writer.key("artifactLocation");
  writer.begin_object();
  if (lines == LineMembers::Include) {
    uri.clear();
    append_uri_path(uri, r.file_path);
    writer.member("uri", uri);
  } else {
    // The path exactly as the result holds it: no scheme, no percent-encoding.
    writer.member("uri", r.file_path);
  }
  writer.end_object();
  if (lines == LineMembers::Include && r.lines) {
    writer.key("region");
    writer.begin_object();
    writer.member("startLine", r.lines->start);
    writer.member("endLine", r.lines->end);
    writer.end_object();
  }
  writer.end_object();
  writer.end_object();
  writer.end_array();
  writer.end_object();
}

}  // namespace

std::string uri_reference(std::string_view path) {
  std::string out;
  out.reserve(path.size() + path.size() / 4);
  append_uri_path(out, path);
  return out;
}

std::string render_sarif_views(std::span<const ResultView> results, LineMembers lines) {
  std::string out;
  reserve_document(out, estimated_size(results, 400, 1024));
  json::Writer writer(out, json::Writer::Style::Pretty);
  open_sarif_driver(writer);
  write_rules(writer, results);
  writer.end_object();
  writer.end_object();
  writer.key("results");
  writer.begin_array();
  std::string uri;  // one buffer for every encoded path
  for (const ResultView& r : results) write_sarif_result(writer, r, lines, uri);
  writer.end_array();
  writer.end_object();
  writer.end_array();
  writer.end_object();
  return out;
}

}  // namespace morvex::core::outputs
