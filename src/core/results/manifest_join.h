// Results joined through a request manifest: each result line goes to the
// chunk that was sent under its custom id, exactly, whatever happened to the
// repository since; and the analyses of chunks a re-run did not send again are
// carried over from the previous run's results.
#pragma once

#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"
#include "core/results/manifest.h"

namespace morvex::core::manifest {

// Reads `results_text` as the aggregator does (same lines, statuses, analysis
// texts and errors) and copies file path, chunk type, name and lines from the
// manifest entry whose custom id the line carries. A custom id the manifest
// lacks gives the aggregator's "unknown:" result, without lines.
Result<std::vector<AnalysisResult>> join(std::string_view results_text, const Manifest& manifest);

// The joined results as their compact JSON array with lines (results_to_json
// with LineMembers::Include), written as the lines are read. With `previous`,
// the analyses carried over follow, as carry_over appends them; its failure is
// this one's.
// What join_json wrote: every result by status (those carried over included),
// the joined results that matched no entry, and the results carried over.
struct JoinCounts {
  AggregationStats stats;
  std::uint64_t unmatched = 0;
  std::uint64_t carried = 0;
};

Result<std::string> join_json(std::string_view results_text, const Manifest& manifest,
                              const std::vector<AnalysisResult>* previous = nullptr, JoinCounts* counts = nullptr);

// Appends, in manifest order, one result for every entry skipped as reused:
// the last succeeded result of `previous` whose chunk_id is the entry's
// reused_from, re-keyed to the entry's custom id, file path, chunk type, name
// and lines. Fails, appending nothing, when `previous` holds no succeeded
// result for some reused entry: it is then not the results file the re-run
// was planned from.
Status carry_over(const Manifest& manifest, const std::vector<AnalysisResult>& previous,
                  std::vector<AnalysisResult>& results);

}  // namespace morvex::core::manifest
