// The batch requests: the system prompt of each analysis mode, the user message
// that presents one chunk, one request per chunk, and the compact JSON text of
// the request list that the caller submits as a message batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/base/records.h"

namespace morvex::core::batch_builder {

struct Message {
  std::string role;
  std::string content;
  friend bool operator==(const Message&, const Message&) = default;
};

struct BatchRequestParams {
  std::string model;
  std::uint32_t max_tokens = 0;
  std::string system;
  std::vector<Message> messages;
  friend bool operator==(const BatchRequestParams&, const BatchRequestParams&) = default;
};

struct BatchRequest {
  std::string custom_id;
  BatchRequestParams params;
  friend bool operator==(const BatchRequest&, const BatchRequest&) = default;
};

// The user message of one chunk.
std::string format_chunk_prompt(const CodeChunk& chunk);

// One request per chunk, in chunk order; the system prompt is computed once.
std::vector<BatchRequest> build_requests(const std::vector<CodeChunk>& chunks, const Config& config);

// The list as one compact JSON array ("[]" when empty).
std::string requests_to_json(const std::vector<BatchRequest>& requests);

// The same text as requests_to_json(build_requests(chunks, config)), written
// straight from the chunks without making the request list in between: about
// half the memory and time for a caller that only needs the JSON.
std::string build_requests_json(const std::vector<CodeChunk>& chunks, const Config& config);

}  // namespace morvex::core::batch_builder
