// Helpers shared by the renderers (private to outputs/): sizing a document's
// buffer (reserve_output in core/buffer.h reserves it), decimal counts, and the by-file order of the Markdown
// and HTML reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/buffer.h"
#include "core/base/records.h"
#include "core/base/text.h"

namespace morvex::core::outputs {

// A first reservation for a document: the texts of every result plus
// `per_result` bytes of markup each and `fixed` bytes once, with an eighth more
// for escapes, so that a typical document is written without growing.
inline std::size_t estimated_size(const std::vector<AnalysisResult>& results, std::size_t per_result,
                                  std::size_t fixed) {
  std::size_t bytes = fixed;
  for (const AnalysisResult& r : results) {
    bytes += r.chunk_id.size() + r.file_path.size() + r.analysis.size() + per_result;
    if (r.name) bytes += r.name->size();
  }
  return bytes + bytes / 8;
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
inline std::vector<const AnalysisResult*> ordered_by_file(const std::vector<AnalysisResult>& results) {
  std::vector<const AnalysisResult*> order;
  order.reserve(results.size());
  for (const AnalysisResult& r : results) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const AnalysisResult* a, const AnalysisResult* b) {
    return std::string_view(a->file_path) < std::string_view(b->file_path);
  });
  return order;
}

}  // namespace morvex::core::outputs
