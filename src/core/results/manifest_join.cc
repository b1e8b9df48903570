#include "core/results/manifest_join.h"

#include <string>
#include <unordered_map>

#include "core/results/aggregator.h"
#include "core/results/id_table.h"

namespace morvex::core::manifest {
namespace {

void take_place(AnalysisResult& result, const Entry& entry) {
  result.file_path = entry.file_path;
  result.chunk_type = entry.chunk_type;
  result.name = entry.name;
  result.lines = entry.lines;
}

}  // namespace

Result<std::vector<AnalysisResult>> join(std::string_view results_text, const Manifest& manifest) {
  // Custom ids are unique within a manifest (its reader checks them).
  results::IdTable<const Entry*> index(manifest.entries.size());
  for (const Entry& entry : manifest.entries) index[entry.custom_id] = &entry;

  return aggregator::read_results(results_text, [&index](AnalysisResult& result) {
    const Entry* const* found = index.find(result.chunk_id);
    if (found == nullptr) return aggregator::mark_unknown(result);
    take_place(result, **found);
  });
}

Status carry_over(const Manifest& manifest, const std::vector<AnalysisResult>& previous,
                  std::vector<AnalysisResult>& results) {
  // Later results replace earlier ones, as in a join of repeated lines.
  std::unordered_map<std::string_view, const AnalysisResult*> succeeded;
  for (const AnalysisResult& r : previous) {
    if (r.status == ResultStatus::Succeeded) succeeded.insert_or_assign(r.chunk_id, &r);
  }
  std::vector<AnalysisResult> carried;
  for (const Entry& entry : manifest.entries) {
    if (entry.skipped != Skipped::Reused) continue;
    const auto found = succeeded.find(*entry.reused_from);
    if (found == succeeded.end()) {
      return Error("the previous results hold no succeeded analysis of " + *entry.reused_from + ", which chunk " +
                   entry.custom_id + " (" + entry.file_path + ") reuses: they are not the results the re-run " +
                   "was planned from");
    }
    AnalysisResult& result = carried.emplace_back(*found->second);
    result.chunk_id = entry.custom_id;
    take_place(result, entry);
  }
  results.reserve(results.size() + carried.size());
  for (AnalysisResult& r : carried) results.push_back(std::move(r));
  return ok_status();
}

}  // namespace morvex::core::manifest
