// Rendering: the dispatcher picks a renderer by format name and returns the
// whole document as text. Every renderer is a pure function of a read-only
// result list and builds its output in one growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"

namespace morvex::core::outputs {

// Renders `results` in the format named by `format`, matched byte for byte
// against "json", "jsonl", "csv", "md", "markdown", "html", "sarif", "vector"
// and "vector-json". Fails with "Unsupported output format: <format>" for any
// other name, the empty one included; no renderer runs then.
//
// `lines` Omit gives the plain reports. Include puts each result's lines where
// the format has a place for them: "start_line" and "end_line" members after
// "status" in JSON and JSON Lines (null when unknown), two more CSV columns
// (empty when unknown), "lines 3-10" beside the name in Markdown and HTML, a
// region in SARIF (whose uris are then percent-encoded URI references), and
// metadata members of vector documents (left out when unknown).
Result<std::string> render(const std::vector<AnalysisResult>& results, std::string_view format,
                           LineMembers lines = LineMembers::Omit);

// The same for views of the results (read, for instance, straight from a
// results JSON text by result_views_from_json), without a copy of their texts.
Result<std::string> render_views(std::span<const ResultView> results, std::string_view format,
                                 LineMembers lines = LineMembers::Omit);

// What the reports of render_report take beyond the format.
struct ReportOptions {
  // Keep only the results whose analysis states at least this severity.
  std::optional<Severity> min_severity;
  // "sarif-scan": also the succeeded analyses that state no severity, or
  // "none", as notes (left out otherwise).
  bool all = false;
  // "sarif-scan": the path of the scanned folder within the repository,
  // prefixed to every uri ("services/api"); empty for the repository's root.
  std::string uri_base;
  // "sarif-scan": the analysis mode the results answer ("code_review", as the
  // configuration names it), which names the rule; empty when unknown.
  std::string analysis_mode;
  // "sarif-scan": at most this many results (never more than kMaxSarifResults).
  std::size_t max_results = SIZE_MAX;
};

// What code-scanning services take in one run of one upload.
inline constexpr std::size_t kMaxSarifResults = 25000;

// The reports of renderReport: every format of render with LineMembers::Include,
// and two of their own, "review" (the interactive review page) and
// "sarif-scan" (a SARIF log for code-scanning services). Each result's
// severity is the one it holds or, for a succeeded result, the one its
// analysis states; `options.min_severity` keeps only those at or above it.
Result<std::string> render_report(std::span<const ResultView> results, std::string_view format,
                                  const ReportOptions& options);

// `base` without leading "./" or trailing "/" ("" for the root: "", "."); none
// when it is absolute or holds a "." or ".." segment or a backslash.
std::optional<std::string_view> normalised_uri_base(std::string_view base);

// The renderers. Each keeps the input order of the list except Markdown and
// HTML, which group the results by file path (bytewise order, input order
// within a file). JSON, SARIF and vector text is pretty-printed with two-space
// indentation and ends with "}" and no line feed.
std::string render_json(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_jsonl(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_csv(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_markdown(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_html(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_sarif(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);
std::string render_vector(const std::vector<AnalysisResult>& results, LineMembers lines = LineMembers::Omit);

// `text` with "&", "<", ">" and '"' replaced by "&amp;", "&lt;", "&gt;" and
// "&quot;"; an ampersand already in the text is escaped too ("&lt;" becomes
// "&amp;lt;"), the apostrophe and everything else are kept.
std::string html_escape(std::string_view text);

// Bytes of the HTML report's fixed head (document head, styles and title),
// which every report starts with.
inline constexpr std::size_t kHtmlHeadSize = 1467;

// `path` as a relative URI reference: every byte but the unreserved ASCII
// letters, digits, "-", ".", "_", "~" and the separator "/" becomes %XX
// (upper-case hex), so spaces, "%", "#", "?", ":" and non-ASCII text survive.
std::string uri_reference(std::string_view path);

}  // namespace morvex::core::outputs
