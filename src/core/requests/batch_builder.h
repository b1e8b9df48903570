// The batch requests: the system prompt of each analysis mode, the user message
// that presents one chunk, one request per chunk, and the compact JSON text of
// the request list that the caller submits as a message batch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The user message of a chunk is its head (where the chunk is, its imports,
// the opening of the code block), its content and this tail.
void append_chunk_prompt_head(std::string& out, const CodeChunk& chunk);
inline constexpr std::string_view kChunkPromptTail = "\n```\n";

// One request per chunk, in chunk order; the system prompt is computed once.
std::vector<BatchRequest> build_requests(const std::vector<CodeChunk>& chunks, const Config& config);

// The list as one compact JSON array ("[]" when empty).
std::string requests_to_json(const std::vector<BatchRequest>& requests);

// The same text as requests_to_json(build_requests(chunks, config)), written
// straight from the chunks without making the request list in between: about
// half the memory and time for a caller that only needs the JSON.
// With `utf16_room`, the text's buffer is reserved twice as large, so that a
// caller can widen it to UTF-16 in place (pages never written cost nothing).
std::string build_requests_json(const std::vector<CodeChunk>& chunks, const Config& config, bool utf16_room = false);

// The text of a request object's compact JSON around the two parts that differ
// from one request to the next: before_id, the custom id as a JSON string,
// between, the user message as a JSON string, and after.
struct RequestFrame {
  std::string before_id;
  std::string between;
  std::string after;

  // The bytes of a request besides its two strings' escaped text (their quotes included).
  std::size_t fixed_size() const { return before_id.size() + between.size() + after.size() + 4; }
};

// Writes the compact JSON of one request at a time, under a custom id the
// caller chooses, for callers that decide where each request goes. The model
// and the system prompt are escaped once, when the writer is made.
class RequestWriter {
 public:
  explicit RequestWriter(const Config& config);

  // Appends the request object of `chunk` under `custom_id` to `out`.
  void append(std::string& out, const CodeChunk& chunk, std::string_view custom_id);
  // The bytes that append would add for `chunk` under `custom_id`, counted
  // without writing the request.
  std::size_t measure(const CodeChunk& chunk, std::string_view custom_id);
  // The head of the user message of `chunk` (see append_chunk_prompt_head),
  // made in the writer's own buffer: valid until the next call on the writer.
  std::string_view message_head(const CodeChunk& chunk);
  // The text around every request's custom id and message.
  RequestFrame frame() const;
  // The user message of the request appended or measured last.
  std::string_view last_message() const { return message_; }
  // The system prompt every request carries, unescaped.
  const std::string& system_prompt() const { return system_prompt_; }

 private:
  std::string system_prompt_;
  std::string escaped_model_;
  std::string escaped_system_;
  std::uint32_t max_tokens_;
  std::size_t fixed_size_;  // a request's bytes besides its custom id's and message's escaped text
  std::string message_;     // reused from one request to the next
};

}  // namespace morvex::core::batch_builder
