// The JSON report: the status counts of the list, then the results themselves,
// pretty-printed.
#include "core/base/records.h"
#include "core/base/json/writer.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {

std::string render_json_views(std::span<const ResultView> results, LineMembers lines) {
  // The counts are taken before anything is written because "stats" comes first in the document,
  // ahead of the results it sums up.
  const auto stats = stats_of(results);
  std::string out;
  reserve_document(out, estimated_size(results, 160, 256));
  json::Writer writer(out, json::Writer::Style::Pretty);
  writer.begin_object();
  writer.key("stats");
  writer.begin_object();
  writer.member("total", stats.total);
  writer.member("succeeded", stats.succeeded);
  writer.member("errored", stats.errored);
  writer.member("canceled", stats.canceled);
  writer.member("expired", stats.expired);
  writer.end_object();
  writer.key("results");
  writer.begin_array();
  // Results go out in input order, without the grouping by file of the HTML and Markdown reports.
  // An empty list still gives the "results" key, with an empty array.
  for (const ResultView& r : results) write_result(writer, r, lines);
  writer.end_array();
  writer.end_object();
  return out;
}

}  // namespace morvex::core::outputs
