// JSON Lines: one compact result object per line, every line ended by a line
// feed; an empty list gives an empty text.
#include "core/base/json/writer.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {

std::string render_jsonl_views(std::span<const ResultView> results, LineMembers lines) {
  std::string out;
  reserve_document(out, estimated_size(results, 96, 0));
  // Top-level values need no separator, so one writer serves every line.
  json::Writer writer(out, json::Writer::Style::Compact);
  for (const ResultView& r : results) {
    write_result(writer, r, lines);
    out.push_back('\n');
  }
  return out;
}

}  // namespace morvex::core::outputs
