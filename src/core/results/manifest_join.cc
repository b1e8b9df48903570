#include "core/results/manifest_join.h"

#include <limits>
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

// What carry_over appends for one reused chunk of manifest order, or its error.
struct ReusedChunk {
  std::string_view custom_id;
  std::string_view reused_from;
  std::string_view file_path;
  ChunkType chunk_type;
  std::optional<std::string_view> name;
  LineRange lines;
};

// The results carry_over appends, in manifest order.
Result<std::vector<AnalysisResult>> carried_results(const std::vector<ReusedChunk>& reused,
                                                    const std::vector<AnalysisResult>& previous) {
  // Later results replace earlier ones, as in a join of repeated lines.
  std::unordered_map<std::string_view, const AnalysisResult*> succeeded;
  for (const AnalysisResult& r : previous) {
    if (r.status == ResultStatus::Succeeded) succeeded.insert_or_assign(r.chunk_id, &r);
  }
  std::vector<AnalysisResult> carried;
  for (const ReusedChunk& chunk : reused) {
    const auto found = succeeded.find(chunk.reused_from);
    if (found == succeeded.end()) {
      return Error("the previous results hold no succeeded analysis of " + std::string(chunk.reused_from) +
                   ", which chunk " + std::string(chunk.custom_id) + " (" + std::string(chunk.file_path) +
                   ") reuses: they are not the results the re-run was planned from");
    }
    AnalysisResult& result = carried.emplace_back(*found->second);
    result.chunk_id = chunk.custom_id;
    result.file_path = chunk.file_path;
    result.chunk_type = chunk.chunk_type;
    result.name = chunk.name ? std::optional<std::string>(*chunk.name) : std::nullopt;
    result.lines = chunk.lines;
  }
  return carried;
}

std::vector<ReusedChunk> reused_chunks(const Manifest& manifest) {
  std::vector<ReusedChunk> reused;
  for (const Entry& entry : manifest.entries) {
    if (entry.skipped != Skipped::Reused) continue;
    reused.push_back({entry.custom_id, *entry.reused_from, entry.file_path, entry.chunk_type,
                      entry.name ? std::optional<std::string_view>(*entry.name) : std::nullopt, entry.lines});
  }
  return reused;
}

std::vector<ReusedChunk> reused_chunks(const JoinIndex& index) {
  std::vector<ReusedChunk> reused;
  for (const JoinIndex::Reused& r : index.reused()) {
    reused.push_back({r.custom_id, r.reused_from, r.place.file_path, r.place.chunk_type, r.place.name,
                      r.place.lines.value_or(LineRange{})});
  }
  return reused;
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

JoinPieces::JoinPieces(const JoinIndex& index, std::string_view results_text,
                       const std::vector<AnalysisResult>* previous)
    : index_(index),
      previous_(previous),
      lines_(results_text, aggregator::TextForm::Escaped),
      results_bytes_(results_text.size()) {}

void JoinPieces::reserve(std::size_t bytes) { reserve_output(piece_, bytes); }

Result<bool> JoinPieces::next_piece(std::size_t target) {
  piece_.clear();
  if (stage_ == Stage::Done) return false;
  if (stage_ == Stage::Start) {
    writer_.begin_array();
    stage_ = Stage::Joined;
  }
  aggregator::LineResult line;
  while (stage_ == Stage::Joined && piece_.size() < target) {
    Result<bool> read = lines_.next(line);
    if (!read.ok()) return read.error();
    if (!*read) {
      stage_ = Stage::Carried;
      break;
    }
    aggregator::write_line_result(line, index_.locate(line.custom_id), LineMembers::Include, writer_, &written_);
  }
  if (stage_ == Stage::Carried && !carried_made_) {
    if (previous_ != nullptr) {
      Result<std::vector<AnalysisResult>> carried = carried_results(reused_chunks(index_), *previous_);
      if (!carried.ok()) return carried.error();
      carried_ = std::move(carried).value();
    }
    carried_made_ = true;
  }
  while (stage_ == Stage::Carried && next_carried_ < carried_.size() && piece_.size() < target) {
    const AnalysisResult& result = carried_[next_carried_++];
    write_result(writer_, result, LineMembers::Include);
    written_.stats.add(result.status);
  }
  if (stage_ == Stage::Carried && next_carried_ == carried_.size()) {
    writer_.end_array();
    stage_ = Stage::Done;
  }
  return true;
}

JoinCounts JoinPieces::counts() const { return JoinCounts{written_.stats, written_.unknown, next_carried_}; }

Result<std::string> join_json(std::string_view results_text, const JoinIndex& index,
                              const std::vector<AnalysisResult>* previous, JoinCounts* counts, std::size_t room) {
  JoinPieces pieces(index, results_text, previous);
  pieces.reserve(room * aggregator::json_size_estimate(results_text));
  Result<bool> made = pieces.next_piece(std::numeric_limits<std::size_t>::max());
  if (!made.ok()) return made.error();
  if (counts != nullptr) *counts = pieces.counts();
  return pieces.take_piece();
}

Status carry_over(const Manifest& manifest, const std::vector<AnalysisResult>& previous,
                  std::vector<AnalysisResult>& results) {
  Result<std::vector<AnalysisResult>> carried = carried_results(reused_chunks(manifest), previous);
  if (!carried.ok()) return carried.error();
  results.reserve(results.size() + carried->size());
  for (AnalysisResult& r : *carried) results.push_back(std::move(r));
  return ok_status();
}

}  // namespace morvex::core::manifest
