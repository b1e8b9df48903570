// What a join needs of a request manifest: for each custom id, where its chunk
// lies, and which chunks were reused from which old ones. Read with every check
// of manifest::read (same errors), but kept as views of the manifest's text
// rather than a copy of every member of every line: tens of thousands of small
// strings cost more to make than the join costs to run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/records.h"
#include "core/results/aggregator.h"
#include "core/results/id_table.h"
#include "core/results/manifest.h"

namespace morvex::core::manifest {

class JoinIndex {
 public:
  // Reads `text` (which must outlive the index) as manifest::read does.
  static Result<std::unique_ptr<const JoinIndex>> read(std::string_view text);
  // The same, the index given to `out`, for a caller that keeps it apart from the outcome.
  static Status read_into(std::string_view text, std::unique_ptr<const JoinIndex>& out);

  // Where the chunk sent under `custom_id` lies, or none.
  std::optional<aggregator::Place> locate(std::string_view custom_id) const {
    const std::size_t* found = by_id_.find(custom_id);
    if (found == nullptr) return std::nullopt;
    return place_of(chunks_[*found]);
  }

  // locate() for a result line, noting that the chunk got an answer; `repeat`
  // tells whether an earlier line answered it already. Safe from several
  // threads at once.
  std::optional<aggregator::Place> answer(std::string_view custom_id, bool& repeat) const {
    repeat = false;
    const std::size_t* found = by_id_.find(custom_id);
    if (found == nullptr) return std::nullopt;
    repeat = answered_[*found].exchange(1, std::memory_order_relaxed) != 0;
    return place_of(chunks_[*found]);
  }

  // Forgets every answer, for the next join over the index (one join at a
  // time reads an index).
  void forget_answers() const {
    for (std::size_t i = 0; i < chunks_.size(); ++i) answered_[i].store(0, std::memory_order_relaxed);
  }

  // A chunk that was sent in a batch and that no line answered (answer() was
  // never called with its id).
  struct Unanswered {
    std::string_view custom_id;
    aggregator::Place place;
  };
  // How many there are, and the first `most` of them in manifest order.
  std::size_t unanswered(std::size_t most, std::vector<Unanswered>* first) const;

  // A chunk skipped as reused: its custom id, place, and the old custom id it reuses.
  struct Reused {
    std::string_view custom_id;
    std::string_view reused_from;
    aggregator::Place place;
  };
  // Every reused chunk, in manifest order.
  std::vector<Reused> reused() const;

 private:
  JoinIndex() = default;

  struct Chunk {
    std::string_view custom_id;
    std::string_view file_path;
    std::optional<std::string_view> name;
    LineRange lines;
    ChunkType chunk_type = ChunkType::Block;
    bool sent = false;  // in a batch
    std::string_view content_sha256;
  };
  static aggregator::Place place_of(const Chunk& chunk) {
    return aggregator::Place{chunk.file_path, chunk.chunk_type, chunk.name, chunk.lines, chunk.content_sha256};
  }

  struct ReusedChunk {
    std::size_t chunk;
    std::string_view reused_from;
  };

  std::vector<Chunk> chunks_;
  std::vector<ReusedChunk> reused_;
  results::IdTable<std::size_t> by_id_{0};
  // One flag per chunk: a result line answered it.
  std::unique_ptr<std::atomic<std::uint8_t>[]> answered_;
  // Members a line writes with escapes or other than ASCII, decoded: the views
  // above point here for them, into the text for all others.
  std::deque<std::string> decoded_;
};

}  // namespace morvex::core::manifest
