#include "core/requests/custom_ids.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "core/base/sha256.h"

namespace morvex::core::custom_ids {

std::string derived_custom_id(std::string_view chunk_id, std::uint64_t ordinal) {
  std::string text(chunk_id);
  text.push_back('#');
  text.append(std::to_string(ordinal));
  return Sha256::hex(text);
}

namespace {

// Where each chunk id was first seen, and how many chunks have it so far: an
// open-addressing table of chunk indexes, as large as twice the chunks, so
// that a scan of many chunks costs no allocation per id.
class IdCounts {
 public:
  explicit IdCounts(const std::vector<CodeChunk>& chunks)
      : chunks_(chunks), slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * chunks.size()))) {}

  // One more chunk with the id of chunk `index`; gives how many had it before.
  std::uint64_t add(std::size_t index) {
    const std::string_view id = chunks_[index].id;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(id) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.count == 0) {
        slot.chunk = index;
        slot.count = 1;
        return 0;
      }
      if (chunks_[slot.chunk].id == id) return slot.count++;
    }
  }

 private:
  struct Slot {
    std::size_t chunk = 0;
    std::uint64_t count = 0;  // 0: empty
  };

  // Chunk ids are hex digests, so a few of their bytes spread as well as all of them.
  static std::size_t hash(std::string_view id) {
    if (id.size() < 8) return std::hash<std::string_view>{}(id);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, id.data(), 8);
    std::memcpy(&tail, id.data() + id.size() - 8, 8);
    const std::uint64_t mixed = (head ^ std::rotl(tail, 29) ^ id.size()) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> 32);
  }

  const std::vector<CodeChunk>& chunks_;
  std::vector<Slot> slots_;
};

}  // namespace

std::vector<std::string> derived_custom_ids(const std::vector<CodeChunk>& chunks, std::size_t* shared) {
  IdCounts counts(chunks);
  if (shared != nullptr) *shared = 0;
  std::vector<std::string> ids(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::uint64_t ordinal = counts.add(i);
    if (ordinal == 0) continue;
    if (ordinal == 1 && shared != nullptr) ++*shared;
    ids[i] = derived_custom_id(chunks[i].id, ordinal);
  }
  return ids;
}

std::string request_custom_id(const RequestFacts& facts, std::uint64_t ordinal) {
  // Each member is closed by a line feed, the model (any text) led by its size.
  std::string text = "morvex request 2\n";
  text.append(facts.chunk_id).push_back('\n');
  text.append(Sha256::to_hex(facts.message)).push_back('\n');
  text.append(std::to_string(facts.model.size())).push_back(':');
  text.append(facts.model).push_back('\n');
  text.append(std::to_string(facts.max_tokens)).push_back('\n');
  text.append(Sha256::to_hex(facts.system)).push_back('\n');
  text.append(std::to_string(ordinal));
  return Sha256::hex(text);
}

std::size_t shared_chunk_ids(const std::vector<CodeChunk>& chunks) {
  IdCounts counts(chunks);
  std::size_t shared = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) shared += counts.add(i) == 1;
  return shared;
}

}  // namespace morvex::core::custom_ids
