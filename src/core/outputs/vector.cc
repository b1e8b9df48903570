// Vector documents: one document per result, in input order, each with the
// chunk identifier, the analysis text and flat metadata about its source. With
// lines, the metadata ends with "start_line" and "end_line" where they are known.
#include <optional>
#include <string_view>

#include "core/base/json/writer.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

// One document as the vector store receives it. It views the result's texts
// rather than copying them: the result list outlives the rendering.
struct VectorDocument {
  VectorDocument(const ResultView& r, LineMembers with_lines)
      : id(r.chunk_id),
        text(r.analysis),
        file_path(r.file_path),
        chunk_type(json_name(r.chunk_type)),
        name(r.name),
        status(json_name(r.status)),
        lines(with_lines == LineMembers::Include ? r.lines : std::nullopt) {}

  std::string_view id;
  std::string_view text;
  // metadata
  std::string_view file_path;
  std::string_view chunk_type;
  std::optional<std::string_view> name;  // left out of the metadata when absent, never null
  std::string_view status;
  std::optional<LineRange> lines;  // left out when absent
};

void write_document(json::Writer& writer, const VectorDocument& doc) {
  writer.begin_object();
  writer.member("id", doc.id);
  writer.member("text", doc.text);
  writer.key("metadata");
  writer.begin_object();
  writer.member("file_path", doc.file_path);
  writer.member("chunk_type", doc.chunk_type);
  if (doc.name) writer.member("name", *doc.name);
  writer.member("status", doc.status);
  if (doc.lines) {
    writer.member("start_line", doc.lines->start);
    writer.member("end_line", doc.lines->end);
  }
  writer.end_object();
  writer.end_object();
}

}  // namespace

std::string render_vector_views(std::span<const ResultView> results, LineMembers lines) {
  std::string out;
  reserve_document(out, estimated_size(results, 160, 64));
  json::Writer writer(out, json::Writer::Style::Pretty);
  writer.begin_object();
  writer.key("documents");
  writer.begin_array();
  for (const ResultView& r : results) write_document(writer, VectorDocument(r, lines));
  writer.end_array();
  writer.end_object();
  return out;
}

}  // namespace morvex::core::outputs
