#include "core/requests/batch_builder.h"

#include <cstdint>
#include <string_view>

#include "core/base/buffer.h"
#include "core/base/json/writer.h"
#include "core/base/text.h"

namespace morvex::core::batch_builder {
namespace {

// Bytes of the user message of `chunk`.
std::size_t chunk_prompt_size(const CodeChunk& chunk) {
  std::size_t size = 64 + chunk.file_path.size() + 2 * chunk.language.size() + chunk.content.size();
  if (chunk.name) size += 7 + chunk.name->size();
  if (!chunk.imports.empty()) size += 10;
  for (const std::string& line : chunk.imports) size += 3 + line.size();
  if (!chunk.context.empty()) size += 10;
  for (const std::string& line : chunk.context) size += 3 + line.size();
  return size;
}

}  // namespace

void append_chunk_prompt_head(std::string& out, const CodeChunk& chunk) {
  out.append("File: ").append(chunk.file_path).append("\n");
  out.append("Language: ").append(chunk.language).append("\n");
  out.append("Type: ").append(display_name(chunk.chunk_type)).append("\n");
  if (chunk.name) out.append("Name: ").append(*chunk.name).append("\n");
  out.append("Lines: ");
  text::append_decimal(out, chunk.start_line);
  out.push_back('-');
  text::append_decimal(out, chunk.end_line);
  out.push_back('\n');
  // Only the complete chunking gives a chunk context.
  if (!chunk.context.empty()) {
    out.append("\nContext:\n");
    for (const std::string& line : chunk.context) out.append("  ").append(line).append("\n");
  }
  if (!chunk.imports.empty()) {
    out.append("\nImports:\n");
    for (const std::string& line : chunk.imports) out.append("  ").append(line).append("\n");
  }
  out.append("\nCode:\n```").append(chunk.language).append("\n");
}

namespace {

// Appends the user message of `chunk` to `out`, piece by piece.
void append_chunk_prompt(std::string& out, const CodeChunk& chunk) {
  append_chunk_prompt_head(out, chunk);
  out.append(chunk.content);
  out.append(kChunkPromptTail);
}

// One request object in compact JSON is written in three steps, members in
// their fixed order: the head up to the opening of the message list, each
// message, and the tail. `model` and `system` come already escaped.
void append_head_before_id(std::string& out) { out.append("{\"custom_id\":"); }

void append_head_after_id(std::string& out, std::string_view escaped_model, std::uint32_t max_tokens,
                          std::string_view escaped_system) {
  out.append(",\"params\":{\"model\":").append(escaped_model);
  out.append(",\"max_tokens\":");
  text::append_decimal(out, max_tokens);
  out.append(",\"system\":").append(escaped_system);
  out.append(",\"messages\":[");
}

void append_request_head(std::string& out, std::string_view custom_id, std::string_view escaped_model,
                         std::uint32_t max_tokens, std::string_view escaped_system) {
  append_head_before_id(out);
  json::append_string(out, custom_id);
  append_head_after_id(out, escaped_model, max_tokens, escaped_system);
}

void append_message_before_content(std::string& out, std::string_view role) {
  out.append("{\"role\":");
  json::append_string(out, role);
  out.append(",\"content\":");
}

void append_message_after_content(std::string& out) { out.push_back('}'); }

void append_message(std::string& out, std::string_view role, std::string_view content) {
  append_message_before_content(out, role);
  json::append_string(out, content);
  append_message_after_content(out);
}

void append_request_tail(std::string& out) { out.append("]}}"); }

// Reserves room for the JSON of texts holding `size` bytes. Source code escapes
// often (every line feed, quote and tab), so a quarter more is reserved: a late
// regrowth would copy the whole text once more.
void reserve_for_escapes(std::string& out, std::size_t size) { reserve_output(out, size + size / 4); }

// The escaped form of the previous text, kept while the same text comes again.
// The model and the system prompt of a request list are normally the same in
// every request, so each is escaped once instead of once per request.
class RepeatedString {
 public:
  std::string_view escape(std::string_view text) {
    if (escaped_.empty() || text != source_) {
      source_ = text;
      escaped_.clear();
      json::append_string(escaped_, text);
    }
    return escaped_;
  }

 private:
  std::string_view source_;  // the last text, owned by the caller's request list
  std::string escaped_;
};

}  // namespace

std::string format_chunk_prompt(const CodeChunk& chunk) {
  std::string out;
  out.reserve(chunk_prompt_size(chunk));
  append_chunk_prompt(out, chunk);
  return out;
}

std::vector<BatchRequest> build_requests(const std::vector<CodeChunk>& chunks, const Config& config) {
  const std::string system = config.analysis_mode.system_prompt();
  std::vector<BatchRequest> requests;
  requests.reserve(chunks.size());
  for (const CodeChunk& chunk : chunks) {
    BatchRequest& request = requests.emplace_back();
    request.custom_id = chunk.id;
    request.params.model = config.model;
    request.params.max_tokens = config.max_tokens;
    request.params.system = system;
    request.params.messages.push_back(Message{"user", format_chunk_prompt(chunk)});
  }
  return requests;
}

std::string requests_to_json(const std::vector<BatchRequest>& requests) {
  std::size_t size = 2;
  for (const BatchRequest& request : requests) {
    size += 96 + request.custom_id.size() + request.params.model.size() + request.params.system.size();
    for (const Message& message : request.params.messages) size += 32 + message.role.size() + message.content.size();
  }
  std::string out;
  reserve_for_escapes(out, size);
  RepeatedString model;
  RepeatedString system;
  out.push_back('[');
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& request = requests[i];
    if (i != 0) out.push_back(',');
    append_request_head(out, request.custom_id, model.escape(request.params.model), request.params.max_tokens,
                        system.escape(request.params.system));
    for (std::size_t m = 0; m < request.params.messages.size(); ++m) {
      if (m != 0) out.push_back(',');
      append_message(out, request.params.messages[m].role, request.params.messages[m].content);
    }
    append_request_tail(out);
  }
  out.push_back(']');
  return out;
}

std::string build_requests_json(const std::vector<CodeChunk>& chunks, const Config& config, bool utf16_room) {
  RequestWriter writer(config);
  std::size_t size = 2;
  const std::size_t fixed = 128 + writer.system_prompt().size() + config.model.size();
  for (const CodeChunk& chunk : chunks) size += fixed + chunk.id.size() + chunk_prompt_size(chunk);
  std::string out;
  reserve_for_escapes(out, utf16_room ? 2 * size : size);
  out.push_back('[');
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i != 0) out.push_back(',');
    writer.append(out, chunks[i], chunks[i].id);
  }
  out.push_back(']');
  return out;
}

RequestWriter::RequestWriter(const Config& config)
    : system_prompt_(config.analysis_mode.system_prompt()), max_tokens_(config.max_tokens) {
  json::append_string(escaped_model_, config.model);
  json::append_string(escaped_system_, system_prompt_);
  std::string empty;
  append_request_head(empty, "", escaped_model_, max_tokens_, escaped_system_);
  append_message(empty, "user", "");
  append_request_tail(empty);
  fixed_size_ = empty.size();
}

std::string_view RequestWriter::message_head(const CodeChunk& chunk) {
  message_.clear();
  append_chunk_prompt_head(message_, chunk);
  return message_;
}

RequestFrame RequestWriter::frame() const {
  RequestFrame frame;
  append_head_before_id(frame.before_id);
  append_head_after_id(frame.between, escaped_model_, max_tokens_, escaped_system_);
  append_message_before_content(frame.between, "user");
  append_message_after_content(frame.after);
  append_request_tail(frame.after);
  return frame;
}

std::size_t RequestWriter::measure(const CodeChunk& chunk, std::string_view custom_id) {
  message_.clear();
  append_chunk_prompt(message_, chunk);
  return fixed_size_ + json::escaped_size(custom_id) + json::escaped_size(message_);
}

void RequestWriter::append(std::string& out, const CodeChunk& chunk, std::string_view custom_id) {
  // The message is built in one reused buffer and escaped from there, so no
  // request object is made in between.
  message_.clear();
  append_chunk_prompt(message_, chunk);
  append_request_head(out, custom_id, escaped_model_, max_tokens_, escaped_system_);
  append_message(out, "user", message_);
  append_request_tail(out);
}

}  // namespace morvex::core::batch_builder
