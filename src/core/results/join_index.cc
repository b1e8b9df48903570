#include "core/results/join_index.h"

#include <algorithm>

#include "core/base/buffer.h"

namespace morvex::core::manifest {

Result<std::unique_ptr<const JoinIndex>> JoinIndex::read(std::string_view text) {
  std::unique_ptr<JoinIndex> index(new JoinIndex());
  const std::size_t lines = entry_bound(text.size());
  index->chunks_.reserve(lines);
  advise_huge_pages(index->chunks_.data(), index->chunks_.capacity() * sizeof(Chunk));
  index->by_id_ = results::IdTable<std::size_t>(lines);
  // A view that outlives the line: of the text itself, or of a decoded copy.
  const auto kept = [&text, &index](std::string_view part) -> std::string_view {
    if (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size()) return part;
    return index->decoded_.emplace_back(part);
  };
  Header header;
  Status read = read_entries(text, header, [&](const EntryView& entry) {
    Chunk& chunk = index->chunks_.emplace_back();
    chunk.custom_id = kept(entry.custom_id);
    chunk.file_path = kept(entry.file_path);
    if (entry.name) chunk.name = kept(*entry.name);
    chunk.lines = entry.lines;
    chunk.chunk_type = entry.chunk_type;
    chunk.sent = entry.batch.has_value();
    chunk.content_sha256 = kept(entry.content_sha256);
    const std::size_t number = index->chunks_.size() - 1;
    // Custom ids are unique (read_entries checks them).
    index->by_id_[chunk.custom_id] = number;
    if (entry.skipped == Skipped::Reused) index->reused_.push_back({number, kept(*entry.reused_from)});
  });
  if (!read.ok()) return read.error();
  index->answered_ = std::make_unique<std::atomic<std::uint8_t>[]>(index->chunks_.size());
  return std::unique_ptr<const JoinIndex>(std::move(index));
}

Status JoinIndex::read_into(std::string_view text, std::unique_ptr<const JoinIndex>& out) {
  Result<std::unique_ptr<const JoinIndex>> index = read(text);
  if (!index.ok()) return index.error();
  out = std::move(index).value();
  return ok_status();
}

std::size_t JoinIndex::unanswered(std::size_t most, std::vector<Unanswered>* first) const {
  std::size_t count = 0;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& chunk = chunks_[i];
    if (!chunk.sent || answered_[i].load(std::memory_order_relaxed) != 0) continue;
    if (first != nullptr && count < most) {
      first->push_back({chunk.custom_id, place_of(chunk)});
    }
    ++count;
  }
  return count;
}

std::vector<JoinIndex::Reused> JoinIndex::reused() const {
  std::vector<Reused> out;
  out.reserve(reused_.size());
  for (const ReusedChunk& r : reused_) {
    const Chunk& chunk = chunks_[r.chunk];
    out.push_back({chunk.custom_id, r.reused_from, place_of(chunk)});
  }
  return out;
}

}  // namespace morvex::core::manifest
