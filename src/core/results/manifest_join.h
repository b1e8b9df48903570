// Results joined through a request manifest: each result line goes to the
// chunk that was sent under its custom id, exactly, whatever happened to the
// repository since; and the analyses of chunks a re-run did not send again are
// carried over from the previous run's results.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"
#include "core/base/json/writer.h"
#include "core/results/aggregator.h"
#include "core/results/join_index.h"
#include "core/results/manifest.h"

namespace morvex::core::manifest {

// Reads `results_text` as the aggregator does (same lines, statuses, analysis
// texts and errors) and copies file path, chunk type, name and lines from the
// manifest entry whose custom id the line carries. A custom id the manifest
// lacks gives the aggregator's "unknown:" result, without lines.
Result<std::vector<AnalysisResult>> join(std::string_view results_text, const Manifest& manifest);

// What a join wrote: every result by status (those carried over included),
// the joined results that matched no entry, the results carried over, the
// lines that answered a chunk an earlier line answered already (each is kept),
// and, once the join is complete, the chunks sent in a batch that no line
// answered.
struct JoinCounts {
  AggregationStats stats;
  std::uint64_t unmatched = 0;
  std::uint64_t carried = 0;
  std::uint64_t repeated = 0;
  std::uint64_t unanswered = 0;
  // The first kListedUnanswered of them, in manifest order.
  struct Unanswered {
    std::string custom_id;
    std::string file_path;
    std::optional<std::string> name;
    LineRange lines;
  };
  std::vector<Unanswered> first_unanswered;
};

constexpr std::size_t kListedUnanswered = 10;

// The joined results as their compact JSON array with lines (results_to_json
// of `join` with LineMembers::Include), made piece by piece as the lines are
// read, so that a caller can write each piece out and reuse its memory. With
// `previous`, the analyses carried over follow, as carry_over appends them.
class JoinPieces {
 public:
  // With Threads::Two, a long results text is joined in two halves at once:
  // the second half on a thread of its own, into memory of its own, while the
  // pieces of the first are made and handed out.
  enum class Threads { One, Two };

  // `index`, `results_text` and `previous` must outlive the pieces. A results
  // text shorter than `split_from` is joined by one thread all the same.
  JoinPieces(const JoinIndex& index, std::string_view results_text, const std::vector<AnalysisResult>* previous,
             Threads threads = Threads::One, std::size_t split_from = std::size_t{8} << 20);
  JoinPieces(const JoinPieces&) = delete;
  JoinPieces& operator=(const JoinPieces&) = delete;
  ~JoinPieces();

  // Makes the next piece: whole results, until the piece holds at least
  // `target` bytes or the array is complete (the first piece opens it, the
  // last closes it). False, with an empty piece, once the array is complete.
  // Fails at the first result line that does not read, as `join` does, or
  // when `previous` lacks a reused chunk's analysis, as carry_over does; the
  // pieces made before are then to be discarded.
  Result<bool> next_piece(std::size_t target);

  // The piece made last.
  std::string_view piece() const { return tail_piece_.empty() ? std::string_view(piece_) : tail_piece_; }
  // The piece made last, taken over when piece() is its text (the next one
  // starts empty).
  std::string take_piece() { return std::move(piece_); }
  // Room for the next piece, asked in advance.
  void reserve(std::size_t bytes);

  // What the pieces made so far hold.
  JoinCounts counts() const;
  // Bytes of the results text read so far, of `results_bytes()`.
  std::size_t results_read() const;
  std::size_t results_bytes() const { return results_bytes_; }

 private:
  enum class Stage { Start, Joined, Tail, Carried, Done };
  struct Tail;

  // Joins the tail's lines (on its thread).
  static void join_tail(const JoinIndex& index, Tail& tail);
  // Waits for the tail and takes its counts; its failure is the join's.
  Status finish_tail();
  // Hands out the tail's results from `tail_next_` while the piece is short.
  void next_tail_piece(std::size_t target);

  const JoinIndex& index_;
  const std::vector<AnalysisResult>* previous_;
  aggregator::ResultLines lines_;
  std::size_t results_bytes_;
  Stage stage_ = Stage::Start;
  std::string piece_;
  json::Writer writer_{piece_};
  aggregator::WrittenCounts written_;
  bool carried_made_ = false;
  std::vector<AnalysisResult> carried_;
  std::size_t next_carried_ = 0;
  std::unique_ptr<Tail> tail_;
  bool tail_finished_ = false;
  std::uint64_t repeated_ = 0;
  std::size_t tail_next_ = 0;       // the tail's next result to hand out
  std::string_view tail_piece_;     // a piece of the tail's text, when the piece made last is one
};

// The whole array of JoinPieces as one text; with `counts`, also what it holds.
// The text gets `room` times the room its estimated size needs: a caller that
// widens it to UTF-16 in place asks for twice as much.
// With Threads::Two, a long text's second half is joined on a thread of its own.
Result<std::string> join_json(std::string_view results_text, const JoinIndex& index,
                              const std::vector<AnalysisResult>* previous = nullptr, JoinCounts* counts = nullptr,
                              std::size_t room = 1, JoinPieces::Threads threads = JoinPieces::Threads::One);

// Appends, in manifest order, one result for every entry skipped as reused:
// the last succeeded result of `previous` whose chunk_id is the entry's
// reused_from, re-keyed to the entry's custom id, file path, chunk type, name
// and lines. Fails, appending nothing, when `previous` holds no succeeded
// result for some reused entry: it is then not the results file the re-run
// was planned from.
Status carry_over(const Manifest& manifest, const std::vector<AnalysisResult>& previous,
                  std::vector<AnalysisResult>& results);

}  // namespace morvex::core::manifest
