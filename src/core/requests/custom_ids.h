// Custom ids that no two requests share. Chunk ids repeat (two chunks that
// start on one line of a file share one, and so can chunks of two paths whose
// text and line number run together alike, as "a1" line 23 and "a12" line 3),
// while a message batch must not repeat a custom id.
//
// A request set's ids are bound to what each request asks: a digest over the
// chunk id, the user message as sent, the model, the token limit and the
// system prompt, so that a result can only ever join the request it answers
// (not another run's, nor one of changed code). The ids of the first manifest
// format, kept for reading old manifests, were the chunk id for the first chunk
// with it and a derived id for each later one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/records.h"
#include "core/base/sha256.h"

namespace morvex::core::custom_ids {

// The id of the chunk that is the (ordinal + 1)-th, in scan order, to share
// `chunk_id` (ordinal 1 for the second): 64 lower-case hex digits of SHA-256
// over the text "<chunk_id>#<ordinal>".
std::string derived_custom_id(std::string_view chunk_id, std::uint64_t ordinal);

// One entry per chunk, in chunk order: empty for the first chunk with an id,
// which keeps it as its custom id, and the derived id of each later one. When
// `shared` is given it receives how many chunk ids several chunks share.
std::vector<std::string> derived_custom_ids(const std::vector<CodeChunk>& chunks, std::size_t* shared = nullptr);

// What a request asks, as its custom id is bound to it.
struct RequestFacts {
  std::string_view chunk_id;
  Sha256::Digest message{};  // of the user message as sent (after redaction)
  std::string_view model;
  std::uint32_t max_tokens = 0;
  Sha256::Digest system{};  // of the system prompt
};

// The custom id of a request: 64 lower-case hex digits of SHA-256 over the
// facts and `ordinal`, the number of earlier requests of the same set with the
// same facts (0 for the first).
std::string request_custom_id(const RequestFacts& facts, std::uint64_t ordinal);

// How many chunk ids several chunks of `chunks` share.
std::size_t shared_chunk_ids(const std::vector<CodeChunk>& chunks);

}  // namespace morvex::core::custom_ids
