// The review page: one self-contained HTML file that reads without script as
// a plain list (the results by file, in line order, each analysis rendered
// from its Markdown), and with its script as a summary of the statuses and
// severities, a file tree, filters, a search and deep links over that same
// list. The list sits in a <noscript> element, which a browser running script
// keeps as one text node for the script to read: each result is in the file
// once, and no element is built for a result until it is on screen.
//
// The page fetches nothing: its style and script are inline, and its content
// security policy allows no request and no script but its own (by digest), so
// that not even markup smuggled past the escaping could run.
#include <algorithm>
#include <optional>

#include "core/base/records.h"
#include "core/base/sha256.h"
#include "core/outputs/markdown_html.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"
#include "review_assets.h"

namespace morvex::core::outputs {
namespace {

std::string base64(const Sha256::Digest& digest) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= digest.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{digest[i]} << 16) | (std::uint32_t{digest[i + 1]} << 8) | digest[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  // 32 bytes: two left over.
  const std::uint32_t n = (std::uint32_t{digest[i]} << 16) | (std::uint32_t{digest[i + 1]} << 8);
  out.push_back(kAlphabet[(n >> 18) & 63]);
  out.push_back(kAlphabet[(n >> 12) & 63]);
  out.push_back(kAlphabet[(n >> 6) & 63]);
  out.push_back('=');
  return out;
}

// The head up to and including the opening of the body, with the policy that
// lets only the page's own script run.
const std::string& head() {
  static const std::string text = [] {
    Sha256 digest;
    digest.update(assets::kReviewScript);
    std::string out;
    out.append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'sha256-");
    out.append(base64(digest.digest()));
    out.append(
        "'; img-src 'none'; form-action 'none'; base-uri 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "<title>Morvex review</title>\n<style>\n");
    out.append(assets::kReviewStyle);
    out.append("</style>\n</head>\n<body>\n<h1>Morvex review</h1>\n");
    return out;
  }();
  return text;
}

constexpr std::string_view kSeverityLabels[] = {"none", "info", "low", "medium", "high", "critical"};

void append_stat(std::string& out, std::uint64_t count, std::string_view label, std::string_view kind) {
  out.append("<div class=\"stat ").append(kind).append("\"><div class=\"stat-value\">");
  append_decimal(out, count);
  out.append("</div><div class=\"stat-label\">").append(label).append("</div></div>\n");
}

// By file (bytewise), then by first line; results without lines after those
// with them, in input order.
std::vector<const ResultView*> in_line_order(std::span<const ResultView> results) {
  std::vector<const ResultView*> order = ordered_by_file(results);
  const auto line = [](const ResultView* r) { return r->lines ? r->lines->start : UINT64_MAX; };
  std::stable_sort(order.begin(), order.end(), [&](const ResultView* a, const ResultView* b) {
    if (a->file_path != b->file_path) return a->file_path < b->file_path;
    return line(a) < line(b);
  });
  return order;
}

void append_result(std::string& out, const ResultView& r) {
  out.append("<article class=\"result\" data-status=\"").append(json_name(r.status));
  out.append("\" data-type=\"").append(json_name(r.chunk_type)).push_back('"');
  if (r.lines) {
    out.append(" data-lines=\"");
    append_decimal(out, r.lines->start);
    out.push_back('-');
    append_decimal(out, r.lines->end);
    out.push_back('"');
  }
  if (r.severity) out.append(" data-severity=\"").append(json_name(*r.severity)).push_back('"');
  // The style sheet shows the lines, status and severity from the attributes.
  out.append("><h3><code>");
  append_html_text(out, r.name.value_or("(unnamed)"));
  out.append("</code></h3><div class=\"analysis\">");
  if (r.status == ResultStatus::Succeeded) {
    append_markdown_html(out, r.analysis);
  } else {
    // A failure's text is the service's message, not Markdown.
    out.append("<p>");
    append_html_text(out, r.analysis);
    out.append("</p>");
  }
  out.append("</div></article>\n");
}

}  // namespace

std::string render_review_views(std::span<const ResultView> results) {
  const AggregationStats stats = stats_of(results);
  std::string out;
  reserve_document(out, estimated_size(results, 200, head().size() + assets::kReviewScript.size() + 2048));
  out.append(head());
  out.append("<div class=\"stats\" id=\"summary\">\n");
  append_stat(out, stats.total, "Total", "total");
  append_stat(out, stats.succeeded, "Succeeded", "succeeded");
  append_stat(out, stats.errored, "Errored", "errored");
  append_stat(out, stats.canceled, "Canceled", "canceled");
  append_stat(out, stats.expired, "Expired", "expired");
  std::uint64_t by_severity[6] = {};
  for (const ResultView& r : results) {
    if (r.severity) ++by_severity[static_cast<std::size_t>(*r.severity)];
  }
  for (std::size_t level = 5; level >= 1; --level) {
    if (by_severity[level] == 0) continue;
    const std::string_view label = kSeverityLabels[level];
    append_stat(out, by_severity[level], label, std::string("sev-").append(label));
  }
  out.append("</div>\n<div id=\"app\" hidden></div>\n<noscript id=\"results\"><div class=\"plain\">\n");
  std::optional<std::string_view> file;
  for (const ResultView* r : in_line_order(results)) {
    if (file != r->file_path) {
      if (file) out.append("</section>\n");
      file = r->file_path;
      out.append("<section class=\"file\" data-lang=\"");
      if (const auto language = detect_language(*file)) out.append(*language);
      out.append("\"><h2><code>");
      append_html_text(out, *file);
      out.append("</code></h2>\n");
    }
    append_result(out, *r);
  }
  if (file) out.append("</section>\n");
  out.append("</div></noscript>\n<script>");
  out.append(assets::kReviewScript);
  out.append("</script>\n</body>\n</html>\n");
  return out;
}

}  // namespace morvex::core::outputs
