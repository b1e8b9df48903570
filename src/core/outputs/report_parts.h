// Helpers shared by the renderers (private to outputs/): sizing a document's
// buffer (reserve_document in core/base/buffer.h reserves it), decimal counts, status
// counts, the by-file order of the Markdown and HTML reports, and the
// renderers themselves, which read views of the results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/buffer.h"
#include "core/base/json/writer.h"
#include "core/base/records.h"
#include "core/base/text.h"
#include "core/outputs/outputs.h"

namespace morvex::core::outputs {

// A first reservation for a document: the texts of every result plus
// `per_result` bytes of markup each and `fixed` bytes once, with an eighth more
// for escapes, so that a typical document is written without growing.
inline std::size_t estimated_size(std::span<const ResultView> results, std::size_t per_result, std::size_t fixed) {
  std::size_t bytes = fixed;
  for (const ResultView& r : results) {
    bytes += r.chunk_id.size() + r.file_path.size() + r.analysis.size() + per_result;
    if (r.name) bytes += r.name->size();
  }
  return bytes + bytes / 8;
}

// Opens a SARIF 2.1.0 log as both SARIF formats write it, up to the key of its
// tool's rules: the schema (where the OASIS SARIF technical committee publishes
// it), the version, one run, and its driver, named with the package's homepage.
inline void open_sarif_driver(json::Writer& writer) {
  writer.begin_object();
  writer.member("$schema",
                "https://raw.githubusercontent.com/oasis-tcs/sarif-spec/main/sarif-2.1/schema/sarif-schema-2.1.0.json");
  writer.member("version", "2.1.0");
  writer.key("runs");
  writer.begin_array();
  writer.begin_object();
  writer.key("tool");
  writer.begin_object();
  writer.key("driver");
  writer.begin_object();
  writer.member("name", "morvex");
  writer.member("version", "0.1.0");
  writer.member("informationUri", "https://github.com/morvex/morvex#readme");
  writer.key("rules");
}

using text::append_decimal;

// "lines 3-10", or "line 7" for a chunk of one line.
inline void append_line_range(std::string& out, const LineRange& lines) {
  if (lines.start == lines.end) {
    out.append("line ");
    append_decimal(out, lines.start);
    return;
  }
  out.append("lines ");
  append_decimal(out, lines.start);
  out.push_back('-');
  append_decimal(out, lines.end);
}

// The results ordered by file path, comparing the paths' bytes as unsigned
// values (so "B.py" before "a.py", "src/a.rs" before "src/a/b.rs"); results of
// one file keep their input order. The pointers refer into `results`.
inline std::vector<const ResultView*> ordered_by_file(std::span<const ResultView> results) {
  std::vector<const ResultView*> order;
  order.reserve(results.size());
  for (const ResultView& r : results) order.push_back(&r);
  // Results usually come in the order of the scan, which walks paths in order.
  const auto by_path = [](const ResultView* a, const ResultView* b) { return a->file_path < b->file_path; };
  if (std::is_sorted(order.begin(), order.end(), by_path)) return order;
  std::stable_sort(order.begin(), order.end(), by_path);
  return order;
}

// The status counts of the list.
inline AggregationStats stats_of(std::span<const ResultView> results) {
  AggregationStats stats;
  for (const ResultView& r : results) stats.add(r.status);
  return stats;
}

// `text` with "&", "<", ">" and '"' as character references (html_escape).
void append_html_escaped(std::string& out, std::string_view text);
// The same without the quotation mark, for text between tags.
void append_html_text(std::string& out, std::string_view text);

// `path` percent-encoded as a relative URI reference (see uri_reference).
void append_uri_path(std::string& out, std::string_view path);

// The renderers behind render_json and the others, over views of the results.
std::string render_json_views(std::span<const ResultView> results, LineMembers lines);
std::string render_jsonl_views(std::span<const ResultView> results, LineMembers lines);
std::string render_csv_views(std::span<const ResultView> results, LineMembers lines);
std::string render_markdown_views(std::span<const ResultView> results, LineMembers lines);
std::string render_html_views(std::span<const ResultView> results, LineMembers lines);
std::string render_sarif_views(std::span<const ResultView> results, LineMembers lines);
std::string render_vector_views(std::span<const ResultView> results, LineMembers lines);
std::string render_review_views(std::span<const ResultView> results);
Result<std::string> render_sarif_scan_views(std::span<const ResultView> results, const ReportOptions& options);

}  // namespace morvex::core::outputs
