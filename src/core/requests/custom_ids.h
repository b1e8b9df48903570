// Custom ids that no two requests share. Chunk ids repeat (two chunks that
// start on one line of a file share one, and so can chunks of two paths whose
// text and line number run together alike, as "a1" line 23 and "a12" line 3),
// while a message batch must not repeat a custom id. The first chunk with an id
// keeps it; each later chunk with the same id gets a derived id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/records.h"

namespace morvex::core::custom_ids {

// The id of the chunk that is the (ordinal + 1)-th, in scan order, to share
// `chunk_id` (ordinal 1 for the second): 64 lower-case hex digits of SHA-256
// over the text "<chunk_id>#<ordinal>".
std::string derived_custom_id(std::string_view chunk_id, std::uint64_t ordinal);

// One entry per chunk, in chunk order: empty for the first chunk with an id,
// which keeps it as its custom id, and the derived id of each later one. When
// `shared` is given it receives how many chunk ids several chunks share.
std::vector<std::string> derived_custom_ids(const std::vector<CodeChunk>& chunks, std::size_t* shared = nullptr);

}  // namespace morvex::core::custom_ids
