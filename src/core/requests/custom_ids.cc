#include "core/requests/custom_ids.h"

#include <unordered_map>

#include "core/base/sha256.h"

namespace morvex::core::custom_ids {

std::string derived_custom_id(std::string_view chunk_id, std::uint64_t ordinal) {
  std::string text(chunk_id);
  text.push_back('#');
  text.append(std::to_string(ordinal));
  return Sha256::hex(text);
}

std::vector<std::string> unique_custom_ids(const std::vector<CodeChunk>& chunks, std::size_t* shared) {
  std::unordered_map<std::string_view, std::uint64_t> seen;  // chunk id -> chunks with it so far
  seen.reserve(chunks.size());
  if (shared != nullptr) *shared = 0;
  std::vector<std::string> ids;
  ids.reserve(chunks.size());
  for (const CodeChunk& chunk : chunks) {
    const std::uint64_t ordinal = seen[chunk.id]++;
    if (ordinal == 1 && shared != nullptr) ++*shared;
    ids.push_back(ordinal == 0 ? chunk.id : derived_custom_id(chunk.id, ordinal));
  }
  return ids;
}

}  // namespace morvex::core::custom_ids
