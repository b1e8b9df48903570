#include "core/requests/changed_chunks.h"

#include <algorithm>
#include <numeric>

namespace morvex::core::changed_chunks {
namespace {

// One place a change touched: line `line`, or with `removal` the gap between
// `line` and `line + 1`.
struct Point {
  std::uint64_t line = 0;
  bool removal = false;

  friend bool operator==(const Point&, const Point&) = default;
  friend bool operator<(const Point& a, const Point& b) {
    return a.line != b.line ? a.line < b.line : a.removal < b.removal;
  }
};

bool strictly_inside(const LineRange& inner, const LineRange& outer) {
  return inner.start >= outer.start && inner.end <= outer.end && inner != outer;
}

std::vector<Point> points_of(std::span<const LineSpan> changes, std::uint64_t last_line) {
  std::vector<Point> points;
  for (const LineSpan& span : changes) {
    if (!is_valid(span)) continue;
    if (span.last + 1 == span.first) {
      // Only a gap between two lines can lie inside a chunk.
      if (span.last >= 1 && span.last < last_line) points.push_back({span.last, true});
      continue;
    }
    // Lines past the last chunk's end belong to no chunk.
    for (std::uint64_t line = span.first; line <= std::min(span.last, last_line); ++line) {
      points.push_back({line, false});
    }
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace

std::vector<bool> holds_change(std::span<const LineRange> chunks, std::span<const LineSpan> changes) {
  std::vector<bool> changed(chunks.size(), false);
  if (chunks.empty() || changes.empty()) return changed;
  std::uint64_t last_line = 0;
  for (const LineRange& chunk : chunks) last_line = std::max(last_line, chunk.end);

  // A sweep down the file: `active` holds the chunks begun and not yet ended.
  std::vector<std::size_t> by_start(chunks.size());
  std::iota(by_start.begin(), by_start.end(), 0);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return chunks[a].start < chunks[b].start; });
  std::size_t next = 0;
  std::vector<std::size_t> active;
  std::vector<std::size_t> holding;
  for (const Point& point : points_of(changes, last_line)) {
    while (next < by_start.size() && chunks[by_start[next]].start <= point.line) active.push_back(by_start[next++]);
    std::erase_if(active, [&](std::size_t c) { return chunks[c].end < point.line; });
    // The chunks that hold the point: a line within them, or both lines of a gap.
    holding.clear();
    for (std::size_t c : active) {
      if (!point.removal || chunks[c].end > point.line) holding.push_back(c);
    }
    // Of those, the innermost: none of the others lies strictly inside them.
    for (std::size_t c : holding) {
      const bool innermost = std::none_of(holding.begin(), holding.end(),
                                          [&](std::size_t d) { return strictly_inside(chunks[d], chunks[c]); });
      if (innermost) changed[c] = true;
    }
  }
  return changed;
}

std::vector<bool> changed_chunks(const std::vector<CodeChunk>& chunks, const ChangedLines& changed) {
  std::vector<bool> out(chunks.size(), true);
  std::vector<LineRange> ranges;
  for (std::size_t begin = 0; begin < chunks.size();) {
    std::size_t end = begin + 1;
    while (end < chunks.size() && chunks[end].file_path == chunks[begin].file_path) ++end;
    const auto found = changed.find(chunks[begin].file_path);
    if (found != changed.end()) {
      ranges.clear();
      for (std::size_t i = begin; i < end; ++i) ranges.push_back({chunks[i].start_line, chunks[i].end_line});
      const std::vector<bool> held = holds_change(ranges, found->second);
      for (std::size_t i = begin; i < end; ++i) out[i] = held[i - begin];
    }
    begin = end;
  }
  return out;
}

}  // namespace morvex::core::changed_chunks
