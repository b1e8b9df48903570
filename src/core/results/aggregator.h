// Aggregation: reads the batch service's results (JSON Lines, one result per
// line) and joins every result to its chunk by identifier, giving one
// AnalysisResult per non-blank line, or one error for the whole text.
#pragma once

#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"

namespace morvex::core::aggregator {

// Joins `results_text` to `chunks` (read only). Fails with
// "Failed to parse JSONL line: <reader's description> — line: <trimmed line>".
Result<std::vector<AnalysisResult>> aggregate(std::string_view results_text, const std::vector<CodeChunk>& chunks);

}  // namespace morvex::core::aggregator
