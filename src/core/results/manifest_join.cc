#include "core/results/manifest_join.h"

#include <string>
#include <unordered_map>

#include "core/base/buffer.h"
#include "core/base/json/writer.h"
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

// Custom ids are unique within a manifest (its reader checks them).
results::IdTable<const Entry*> entry_index(const Manifest& manifest) {
  results::IdTable<const Entry*> index(manifest.entries.size());
  for (const Entry& entry : manifest.entries) index[entry.custom_id] = &entry;
  return index;
}

// The results carry_over appends, in manifest order.
Result<std::vector<AnalysisResult>> carried_results(const Manifest& manifest,
                                                    const std::vector<AnalysisResult>& previous) {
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
  return carried;
}

}  // namespace

Result<std::vector<AnalysisResult>> join(std::string_view results_text, const Manifest& manifest) {
  const results::IdTable<const Entry*> index = entry_index(manifest);
  return aggregator::read_results(results_text, [&index](AnalysisResult& result) {
    const Entry* const* found = index.find(result.chunk_id);
    if (found == nullptr) return aggregator::mark_unknown(result);
    take_place(result, **found);
  });
}

Result<std::string> join_json(std::string_view results_text, const Manifest& manifest,
                              const std::vector<AnalysisResult>* previous, JoinCounts* counts) {
  aggregator::WrittenCounts written_counts;
  const results::IdTable<const Entry*> index = entry_index(manifest);
  std::string out;
  reserve_output(out, aggregator::json_size_estimate(results_text));
  json::Writer writer(out);
  writer.begin_array();
  Status written = aggregator::write_results(
      results_text,
      [&index](std::string_view id) -> std::optional<aggregator::Place> {
        const Entry* const* found = index.find(id);
        if (found == nullptr) return std::nullopt;
        const Entry& entry = **found;
        aggregator::Place place;
        place.file_path = entry.file_path;
        place.chunk_type = entry.chunk_type;
        place.lines = entry.lines;
        if (entry.name) place.name = *entry.name;
        return place;
      },
      LineMembers::Include, writer, &written_counts);
  if (!written.ok()) return written.error();
  std::uint64_t carried_count = 0;
  if (previous != nullptr) {
    Result<std::vector<AnalysisResult>> carried = carried_results(manifest, *previous);
    if (!carried.ok()) return carried.error();
    for (const AnalysisResult& result : *carried) {
      write_result(writer, result, LineMembers::Include);
      written_counts.stats.add(result.status);
    }
    carried_count = carried->size();
  }
  writer.end_array();
  if (counts != nullptr) *counts = JoinCounts{written_counts.stats, written_counts.unknown, carried_count};
  return out;
}

Status carry_over(const Manifest& manifest, const std::vector<AnalysisResult>& previous,
                  std::vector<AnalysisResult>& results) {
  Result<std::vector<AnalysisResult>> carried = carried_results(manifest, previous);
  if (!carried.ok()) return carried.error();
  results.reserve(results.size() + carried->size());
  for (AnalysisResult& r : *carried) results.push_back(std::move(r));
  return ok_status();
}

}  // namespace morvex::core::manifest
