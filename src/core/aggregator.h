// Aggregation: reads the batch service's results (JSON Lines, one result per
// line) and joins every result to its chunk by identifier, giving one
// AnalysisResult per non-blank line, or one error for the whole text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace morvex::core::aggregator {

// Counters over a result list; total is always the sum of the other four.
struct AggregationStats {
  std::uint64_t total = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t errored = 0;
  std::uint64_t canceled = 0;
  std::uint64_t expired = 0;

  static AggregationStats of(const std::vector<AnalysisResult>& results) {
    AggregationStats stats;
    for (const AnalysisResult& r : results) {
      ++stats.total;
      switch (r.status) {
        case ResultStatus::Succeeded: ++stats.succeeded; break;
        case ResultStatus::Errored: ++stats.errored; break;
        case ResultStatus::Canceled: ++stats.canceled; break;
        case ResultStatus::Expired: ++stats.expired; break;
      }
    }
    return stats;
  }
  friend bool operator==(const AggregationStats&, const AggregationStats&) = default;
};

// Joins `results_text` to `chunks` (read only). Fails with
// "Failed to parse JSONL line: <reader's description> — line: <trimmed line>".
Result<std::vector<AnalysisResult>> aggregate(std::string_view results_text, const std::vector<CodeChunk>& chunks);

}  // namespace morvex::core::aggregator
