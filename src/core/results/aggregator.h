// Aggregation: reads the batch service's results (JSON Lines, one result per
// line) and joins every result to its chunk by identifier, giving one
// AnalysisResult per non-blank line, or one error for the whole text.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"

namespace morvex::core::aggregator {

// Joins `results_text` to `chunks` (read only). Fails with
// "Failed to parse JSONL line: <reader's description> — line: <trimmed line>".
Result<std::vector<AnalysisResult>> aggregate(std::string_view results_text, const std::vector<CodeChunk>& chunks);

// The reading that every join shares: one result per non-blank line, in line
// order, with its chunk_id, analysis and status; `join` then fills in what the
// custom id names (file path, chunk type, name, lines). Fails as `aggregate`.
Result<std::vector<AnalysisResult>> read_results(std::string_view results_text,
                                                 const std::function<void(AnalysisResult&)>& join);

// What a result whose custom id names nothing gets: the file path "unknown:"
// followed by the id, chunk type Block, no name and no lines.
void mark_unknown(AnalysisResult& result);

}  // namespace morvex::core::aggregator
