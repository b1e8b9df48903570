/*
 * Picks a renderer by format name and runs it over lightweight views of the results. Lists of
 * owned results are first turned into views, so both kinds of input meet in the same table lookup.
 * Reports take an extra pass that settles each result's severity and filters by it, before going
 * to one of two report-only renderers or to the common lookup.
 */
#include "core/outputs/outputs.h"

#include <algorithm>
#include <array>

#include "core/base/echo.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

struct Format {
  std::string_view name;
  std::string (*render)(std::span<const ResultView>, LineMembers);
};

// The table is the full set of names the plain entry points accept. Two renderers appear twice,
// since "markdown" and "vector-json" are second names.
constexpr std::array<Format, 9> kFormats = {{
    {"json", render_json_views},
    {"jsonl", render_jsonl_views},
    {"csv", render_csv_views},
    {"md", render_markdown_views},
    {"markdown", render_markdown_views},
    {"html", render_html_views},
    {"sarif", render_sarif_views},
    {"vector", render_vector_views},
    {"vector-json", render_vector_views},
}};

// Views of a list, for the renderers.
std::vector<ResultView> views_of(const std::vector<AnalysisResult>& results) {
  std::vector<ResultView> views;
  views.reserve(results.size());
  // The views are used only during the call that makes them, while `results` is still alive.
  for (const AnalysisResult& r : results) views.push_back(ResultView::of(r));
  return views;
}

}  // namespace

Result<std::string> render_views(std::span<const ResultView> results, std::string_view format, LineMembers lines) {
  for (const Format& f : kFormats) {
    if (f.name == format) return f.render(results, lines);
  }
  // The name comes from the caller and may be huge, so echo bounds what of it goes into the
  // message.
  return Error("Unsupported output format: " + echo(format));
}

std::optional<std::string_view> normalised_uri_base(std::string_view base) {
  while (base.starts_with("./")) base.remove_prefix(2);
  while (base.size() > 1 && base.ends_with("/")) base.remove_suffix(1);
  // "./services/api/" has become "services/api" here, and "./" has become empty, the root. A lone
  // "/" keeps its slash and is refused below as absolute.
  if (base == "." || base.empty()) return std::string_view();
  if (base.front() == '/' || base.find('\\') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= base.size()) {
    const std::size_t slash = std::min(base.find('/', start), base.size());
    const std::string_view segment = base.substr(start, slash - start);
    // An empty segment comes from a doubled slash, so "a//b" is refused.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = slash + 1;
  }
  return base;
}

Result<std::string> render_report(std::span<const ResultView> results, std::string_view format,
                                  const ReportOptions& options) {
  std::vector<ResultView> kept;
  kept.reserve(results.size());
  for (const ResultView& r : results) {
    // The view is copied first because its severity may have to be worked out before the filter
    // can judge it; one that fails is popped again.
    ResultView& view = kept.emplace_back(r);
    if (view.status != ResultStatus::Succeeded) {
      // A result that did not succeed loses any severity it holds, so a minimum severity always
      // leaves it out.
      view.severity.reset();
    } else if (!view.severity) {
      view.severity = stated_severity(view.analysis, view.analysis_escaped);
    }
    if (options.min_severity && (!view.severity || *view.severity < *options.min_severity)) kept.pop_back();
  }
  // These two names are not in the table, so render and render_views refuse them.
  if (format == "review") return render_review_views(kept);
  if (format == "sarif-scan") return render_sarif_scan_views(kept, options);
  return render_views(kept, format, LineMembers::Include);
}

Result<std::string> render(const std::vector<AnalysisResult>& results, std::string_view format, LineMembers lines) {
  return render_views(views_of(results), format, lines);
}

std::string render_json(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_json_views(views_of(results), lines);
}
std::string render_jsonl(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_jsonl_views(views_of(results), lines);
}
std::string render_csv(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_csv_views(views_of(results), lines);
}
std::string render_markdown(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_markdown_views(views_of(results), lines);
}
std::string render_html(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_html_views(views_of(results), lines);
}
std::string render_sarif(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_sarif_views(views_of(results), lines);
}
std::string render_vector(const std::vector<AnalysisResult>& results, LineMembers lines) {
  return render_vector_views(views_of(results), lines);
}

}  // namespace morvex::core::outputs
