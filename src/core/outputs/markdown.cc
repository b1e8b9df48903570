// The Markdown report: a title, a summary table of the status counts, then the
// results grouped by file. Paths, names and analysis texts are copied as they
// are, with no Markdown escaping, except that a line break in a path or a name
// shows as a space: a heading stays on its line, and no path or name can start
// a block of its own. With lines, the heading of a result shows its line range
// after the name: "#### `main` (lines 3-10) [ERROR]".
#include <optional>

#include "core/base/records.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

std::string_view status_marker(ResultStatus status) {
  switch (status) {
    case ResultStatus::Succeeded: return "";
    case ResultStatus::Errored: return " [ERROR]";
    case ResultStatus::Canceled: return " [CANCELED]";
    case ResultStatus::Expired: return " [EXPIRED]";
  }
  return "";
}

// `text` with each line break (LF, CR, or CR LF) written as one space.
void append_on_one_line(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
}

void append_summary_row(std::string& out, std::string_view label, std::uint64_t count) {
  out.append("| ").append(label).append(" | ");
  append_decimal(out, count);
  out.append(" |\n");
}

}  // namespace

std::string render_markdown_views(std::span<const ResultView> results, LineMembers lines) {
  const auto stats = stats_of(results);
  std::string out;
  reserve_document(out, estimated_size(results, 64, 256));
  out.append(
      "# Morvex Analysis Report\n\n"
      "## Summary\n\n"
      "| Metric | Value |\n"
      "|--------|-------|\n");
  append_summary_row(out, "Total chunks", stats.total);
  append_summary_row(out, "Succeeded", stats.succeeded);
  append_summary_row(out, "Errored", stats.errored);
  append_summary_row(out, "Canceled", stats.canceled);
  append_summary_row(out, "Expired", stats.expired);
  out.append("\n## Results by File\n\n");

  std::optional<std::string_view> file;
  for (const ResultView* r : ordered_by_file(results)) {
    if (file != r->file_path) {
      file = r->file_path;
      out.append("### `");
      append_on_one_line(out, *file);
      out.append("`\n\n");
    }
    out.append("#### `");
    append_on_one_line(out, r->name.value_or("(unnamed)"));
    out.append("`");
    if (lines == LineMembers::Include && r->lines) {
      out.append(" (");
      append_line_range(out, *r->lines);
      out.push_back(')');
    }
    out.append(status_marker(r->status)).append("\n\n");
    out.append("**Type:** ").append(display_name(r->chunk_type)).append("\n\n");
    out.append(r->analysis);
    out.append("\n\n---\n\n");
  }
  return out;
}

}  // namespace morvex::core::outputs
