// The HTML report: a fixed head with its style sheet, three stat boxes, then
// the results grouped by file, each in a box with its name, a status badge and
// the analysis text. Every text that comes from the results is escaped. With
// lines, the name is followed by its line range in a <small> element.
#include <array>
#include <optional>

#include "core/base/records.h"
#include "core/base/byte_scan.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

// Nothing from the results goes into this constant, so it is appended without escaping. Its byte
// count is public as kHtmlHeadSize in outputs.h, and the assertion below compares the two at
// compile time: an edit to a style or tag that alters the length needs that number changed as
// well.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
    "<title>Morvex Analysis Report</title>\n"
    "<style>\n"
    "  body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; max-width: 960px; margin: 0 auto; padding: 2rem; color: #333; }\n"
    "  h1 { border-bottom: 2px solid #6366f1; padding-bottom: 0.5rem; }\n"
    "  h2 { color: #4f46e5; }\n"
    "  h3 { color: #6366f1; }\n"
    "  .stats { display: grid; grid-template-columns: repeat(auto-fit, minmax(120px, 1fr)); gap: 1rem; margin: 1.5rem 0; }\n"
    "  .stat { background: #f5f3ff; border-radius: 8px; padding: 1rem; text-align: center; }\n"
    "  .stat-value { font-size: 2rem; font-weight: bold; color: #4f46e5; }\n"
    "  .stat-label { font-size: 0.85rem; color: #6b7280; }\n"
    "  .result { background: #fafafa; border: 1px solid #e5e7eb; border-radius: 8px; padding: 1.5rem; margin: 1rem 0; }\n"
    "  .result-header { display: flex; justify-content: space-between; align-items: center; margin-bottom: 0.5rem; }\n"
    "  .badge { font-size: 0.75rem; padding: 2px 8px; border-radius: 12px; font-weight: 600; }\n"
    "  .badge-success { background: #dcfce7; color: #166534; }\n"
    "  .badge-error { background: #fee2e2; color: #991b1b; }\n"
    "  .badge-warn { background: #fef3c7; color: #92400e; }\n"
    "  .analysis { white-space: pre-wrap; line-height: 1.6; }\n"
    "  code { background: #f3f4f6; padding: 2px 6px; border-radius: 4px; font-size: 0.9em; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Morvex Analysis Report</h1>\n";
static_assert(kHead.size() == kHtmlHeadSize);

// For each byte: the character reference that replaces it, or empty.
constexpr std::array<std::string_view, 256> kReferences = [] {
  // Value-initialised, so a byte without an entry below keeps an empty view, which append_escaped
  // takes as "copy this byte unchanged".
  std::array<std::string_view, 256> table{};
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  return table;
}();

// One pass over the text gives the same result as replacing "&" first and then
// "<", ">" and '"': no reference is ever escaped a second time.
void append_escaped(std::string& out, std::string_view text) {
  // `run` is the start of the text not yet copied, `p` the byte under test. For "a<b" the loop
  // appends "a" and "&lt;" and moves `run` to "b", which the append after the loop writes.
  const char* run = text.data();
  const char* const end = run + text.size();
  const char* p = run;
  while ((p = byte_scan::skip_words_without<'&', '<', '>', '"'>(p, end)) != end) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would become a negative
    // value and index outside the table.
    const std::string_view reference = kReferences[static_cast<unsigned char>(*p)];
    // If the scan stops at a byte with no reference, that byte stays in the pending run and the
    // loop steps past it.
    if (!reference.empty()) {
      out.append(run, p).append(reference);
      run = p + 1;
    }
    ++p;
  }
  out.append(run, end);
}

std::string_view badge(ResultStatus status) {
  switch (status) {
    case ResultStatus::Succeeded: return "<span class=\"badge badge-success\">OK</span>";
    case ResultStatus::Errored: return "<span class=\"badge badge-error\">ERROR</span>";
    case ResultStatus::Canceled: return "<span class=\"badge badge-warn\">CANCELED</span>";
    case ResultStatus::Expired: return "<span class=\"badge badge-warn\">EXPIRED</span>";
  }
  return "";
}

void append_stat(std::string& out, std::uint64_t count, std::string_view label) {
  out.append("<div class=\"stat\"><div class=\"stat-value\">");
  append_decimal(out, count);
  out.append("</div><div class=\"stat-label\">").append(label).append("</div></div>\n");
}

// The same for text between tags, where a quotation mark may stand as it is.
void append_text(std::string& out, std::string_view text) {
  const char* run = text.data();
  const char* const end = run + text.size();
  const char* p = run;
  while ((p = byte_scan::skip_words_without<'&', '<', '>'>(p, end)) != end) {
    const char c = *p;
    if (c == '&' || c == '<' || c == '>') {
      out.append(run, p).append(kReferences[static_cast<unsigned char>(c)]);
      run = p + 1;
    }
    ++p;
  }
  out.append(run, end);
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) { append_escaped(out, text); }
void append_html_text(std::string& out, std::string_view text) { append_text(out, text); }

std::string html_escape(std::string_view text) {
  std::string out;
  // A lower bound, since every reference is longer than the character it replaces; special
  // characters can still make the buffer grow.
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string render_html_views(std::span<const ResultView> results, LineMembers lines) {
  const auto stats = stats_of(results);
  std::string out;
  reserve_document(out, estimated_size(results, 224, kHead.size() + 512));
  out.append(kHead);
  out.append("<div class=\"stats\">\n");
  // Canceled and expired results count in the total but have no box, so the other two numbers can
  // add up to less.
  append_stat(out, stats.total, "Total");
  append_stat(out, stats.succeeded, "Succeeded");
  append_stat(out, stats.errored, "Errored");
  out.append("</div>\n\n");

  // Starts with no value rather than an empty view, so the first result always opens a heading,
  // whatever its path.
  std::optional<std::string_view> file;
  // One heading per file depends on this order: equal paths must be neighbours, or a path would
  // get its heading again.
  for (const ResultView* r : ordered_by_file(results)) {
    if (file != r->file_path) {
      file = r->file_path;
      out.append("<h2><code>");
      append_escaped(out, *file);
      out.append("</code></h2>\n");
    }
    out.append("<div class=\"result\">\n<div class=\"result-header\"><h3><code>");
    // Only an absent name gets the placeholder; a name that is present but empty shows as an empty
    // element.
    append_escaped(out, r->name.value_or("(unnamed)"));
    out.append("</code>");
    if (lines == LineMembers::Include && r->lines) {
      out.append(" <small>");
      append_line_range(out, *r->lines);
      out.append("</small>");
    }
    out.append("</h3>").append(badge(r->status)).append("</div>\n");
    out.append("<div class=\"analysis\">");
    append_escaped(out, r->analysis);
    out.append("</div>\n</div>\n");
  }
  out.append("</body>\n</html>\n");
  return out;
}

}  // namespace morvex::core::outputs
