#include "core/results/manifest_join.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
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
  result.content_sha256 = entry.content_sha256;
  if (result.status == ResultStatus::Succeeded) result.severity = stated_severity(result.analysis);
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

namespace {

// Where the second half of `text` starts: after the line feed at or after its middle.
std::size_t split_point(std::string_view text) {
  const std::size_t feed = text.find('\n', text.size() / 2);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

}  // namespace

// The second half of the lines and what its thread made of them: the JSON of
// an array's opening bracket and elements (its closing bracket is the whole
// list's), with where each element ends.
struct JoinPieces::Tail {
  std::string_view text;
  std::size_t offset = 0;  // of `text` in the whole results text
  std::string json;
  std::vector<std::size_t> ends;
  aggregator::WrittenCounts counts;
  std::uint64_t repeated = 0;
  std::optional<Error> failure;
  std::atomic<bool> stop{false};
  std::thread thread;
};

JoinPieces::JoinPieces(const JoinIndex& index, std::string_view results_text,
                       const std::vector<AnalysisResult>* previous, Threads threads, std::size_t split_from)
    : index_(index),
      previous_(previous),
      lines_(threads == Threads::Two && results_text.size() >= split_from
                 ? results_text.substr(0, split_point(results_text))
                 : results_text,
             aggregator::TextForm::Escaped),
      results_bytes_(results_text.size()) {
  index_.forget_answers();
  if (threads == Threads::One || results_text.size() < split_from) return;
  const std::size_t split = split_point(results_text);
  if (split == results_text.size()) return;
  tail_ = std::make_unique<Tail>();
  tail_->text = results_text.substr(split);
  tail_->offset = split;
  reserve_output(tail_->json, aggregator::json_size_estimate(tail_->text));
  try {
    tail_->thread = std::thread(join_tail, std::cref(index_), std::ref(*tail_));
  } catch (const std::system_error&) {
    join_tail(index_, *tail_);  // no thread to be had: the same work, first
  }
}

JoinPieces::~JoinPieces() {
  if (tail_ != nullptr && tail_->thread.joinable()) {
    tail_->stop.store(true, std::memory_order_relaxed);
    tail_->thread.join();
  }
}

void JoinPieces::join_tail(const JoinIndex& index, Tail& tail) {
  try {
    aggregator::ResultLines lines(tail.text, aggregator::TextForm::Escaped);
    json::Writer writer(tail.json);
    writer.begin_array();
    aggregator::LineResult line;
    while (!tail.stop.load(std::memory_order_relaxed)) {
      Result<bool> read = lines.next(line);
      if (!read.ok()) {
        tail.failure = read.error();
        return;
      }
      if (!*read) return;
      bool repeat = false;
      aggregator::write_line_result(line, index.answer(line.custom_id, repeat), LineMembers::Include, writer,
                                    &tail.counts);
      tail.repeated += repeat;
      tail.ends.push_back(tail.json.size());
    }
  } catch (const std::exception& e) {
    // Memory exhausted on the thread fails the join, not the process.
    tail.failure = Error(exception_message(e));
  }
}

Status JoinPieces::finish_tail() {
  if (!tail_finished_) {
    if (tail_->thread.joinable()) tail_->thread.join();
    tail_finished_ = true;
    if (!tail_->failure) {
      const aggregator::WrittenCounts& more = tail_->counts;
      written_.stats.total += more.stats.total;
      written_.stats.succeeded += more.stats.succeeded;
      written_.stats.errored += more.stats.errored;
      written_.stats.canceled += more.stats.canceled;
      written_.stats.expired += more.stats.expired;
      written_.unknown += more.unknown;
      repeated_ += tail_->repeated;
      // The tail's elements follow the first half's, after a comma when it has some.
      if (!tail_->ends.empty()) {
        piece_.clear();
        writer_.begin_raw_value();
        if (!piece_.empty()) tail_->json[0] = ',';
        piece_.clear();
      }
    }
  }
  if (tail_->failure) {
    // The tail counted its lines from its own start.
    Error failure = *tail_->failure;
    if (failure.line() != 0) {
      const char* whole = tail_->text.data() - tail_->offset;
      failure.at_line(failure.line() + static_cast<std::size_t>(std::count(whole, tail_->text.data(), '\n')));
    }
    return failure;
  }
  return ok_status();
}

void JoinPieces::next_tail_piece(std::size_t target) {
  const std::vector<std::size_t>& ends = tail_->ends;
  if (tail_next_ == ends.size()) return;
  // The bracket that opened the tail's own array is left out, or became the comma.
  const std::size_t start = tail_next_ == 0 ? (tail_->json[0] == ',' ? 0 : 1) : ends[tail_next_ - 1];
  std::size_t stop = start;
  do {
    stop = ends[tail_next_++];
  } while (tail_next_ < ends.size() && stop - start < target);
  tail_piece_ = std::string_view(tail_->json).substr(start, stop - start);
}

void JoinPieces::reserve(std::size_t bytes) { reserve_output(piece_, bytes); }

std::size_t JoinPieces::results_read() const {
  if (tail_ == nullptr || stage_ == Stage::Start || stage_ == Stage::Joined) return lines_.offset();
  return results_bytes_;
}

Result<bool> JoinPieces::next_piece(std::size_t target) {
  piece_.clear();
  tail_piece_ = std::string_view();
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
      stage_ = tail_ != nullptr ? Stage::Tail : Stage::Carried;
      break;
    }
    bool repeat = false;
    aggregator::write_line_result(line, index_.answer(line.custom_id, repeat), LineMembers::Include, writer_, &written_);
    repeated_ += repeat;
  }
  if (stage_ == Stage::Tail) {
    // The first half's last piece goes out alone; then the tail's, each alone.
    if (!piece_.empty()) return true;
    if (Status done = finish_tail(); !done.ok()) return done.error();
    next_tail_piece(target);
    if (!tail_piece_.empty()) return true;
    stage_ = Stage::Carried;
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

JoinCounts JoinPieces::counts() const {
  JoinCounts counts;
  counts.stats = written_.stats;
  counts.unmatched = written_.unknown;
  counts.carried = next_carried_;
  counts.repeated = repeated_;
  // Every line is read once the array is complete; only then is a chunk known to have no answer.
  if (stage_ == Stage::Done) {
    std::vector<JoinIndex::Unanswered> first;
    counts.unanswered = index_.unanswered(kListedUnanswered, &first);
    for (const JoinIndex::Unanswered& u : first) {
      counts.first_unanswered.push_back({std::string(u.custom_id), std::string(u.place.file_path),
                                         u.place.name ? std::optional<std::string>(*u.place.name) : std::nullopt,
                                         u.place.lines.value_or(LineRange{})});
    }
  }
  return counts;
}

Result<std::string> join_json(std::string_view results_text, const JoinIndex& index,
                              const std::vector<AnalysisResult>* previous, JoinCounts* counts, std::size_t room,
                              JoinPieces::Threads threads) {
  JoinPieces pieces(index, results_text, previous, threads);
  pieces.reserve(room * aggregator::json_size_estimate(results_text));
  // One piece, or with two threads the first half's, then the second's, then the rest.
  std::string json;
  for (bool first = true;; first = false) {
    Result<bool> made = pieces.next_piece(std::numeric_limits<std::size_t>::max());
    if (!made.ok()) return made.error();
    if (!*made) break;
    if (first) {
      json = pieces.take_piece();
    } else {
      json.append(pieces.piece());
    }
  }
  if (counts != nullptr) *counts = pieces.counts();
  return json;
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
