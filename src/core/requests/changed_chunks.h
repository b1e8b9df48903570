// Which chunks a change to the repository touches. A chunk's own lines are its
// lines less those of the chunks nested in it (chunks of the same file whose
// line range lies strictly inside its own); a chunk is changed when one of its
// own lines changed, so that an edit inside a method sends the method and not
// the class around it, and an edit of the class's own lines sends the class.
// Where chunks never nest, a chunk's own lines are all its lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/records.h"

namespace morvex::core::changed_chunks {

// Lines of a file's current text that a change touched: lines first..last
// changed or added; or, with last == first - 1, lines removed between line
// `last` and line `first` (first 1 for the top of the file).
struct LineSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// Whether `span` is one of the two forms above.
inline bool is_valid(const LineSpan& span) { return span.first >= 1 && span.last + 1 >= span.first; }

// For each chunk of one file (`chunks` their line ranges, in any order),
// whether it holds a change of `changes`: a changed line among its own lines,
// or a removal between two of its lines that no chunk nested in it holds both
// of. Chunks with equal ranges share their lines. Spans that are not valid are
// ignored.
std::vector<bool> holds_change(std::span<const LineRange> chunks, std::span<const LineSpan> changes);

// The changed lines of each changed file, by the file's path as chunks carry it.
using ChangedLines = std::unordered_map<std::string, std::vector<LineSpan>>;

// For each chunk of a scan (files in one run each), whether a change holds it:
// holds_change for a file named in `changed`; true for a file not named, whose
// every chunk counts as changed (a new file, say).
std::vector<bool> changed_chunks(const std::vector<CodeChunk>& chunks, const ChangedLines& changed);

}  // namespace morvex::core::changed_chunks
