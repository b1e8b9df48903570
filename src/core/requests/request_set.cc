#include "core/requests/request_set.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/base/json/writer.h"
#include "core/base/sha256.h"
#include "core/base/thread_pool.h"
#include "core/requests/batch_builder.h"
#include "core/requests/custom_ids.h"
#include "core/base/token_estimate.h"

namespace morvex::core::request_set {
namespace {

// Chunks are measured in blocks of up to this many on the pool: enough work per
// block to outweigh handing it out, and at least 64 blocks when there are 64
// chunks, so that a few huge chunks still spread over the workers.
constexpr std::size_t kMostPerBlock = 256;

// A custom id is 64 hex digits, which JSON writes as they are.
constexpr std::size_t kCustomIdBytes = 64;

// Content with nothing but white space (an empty file's) asks nothing.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

std::string_view json_name(LeftOut reason) {
  switch (reason) {
    case LeftOut::None: return "";
    case LeftOut::TooLarge: return "too_large";
    case LeftOut::OverTokenLimit: return "over_token_limit";
    case LeftOut::Reused: return "reused";
    case LeftOut::Secret: return "secret";
    case LeftOut::Empty: return "empty";
  }
  return "";
}

RequestSet::RequestSet(std::vector<CodeChunk> chunks, const Config& config, const Limits& limits,
                       ReuseSource* reuse, const std::vector<bool>& secret_chunks)
    : chunks_(std::move(chunks)),
      frame_(batch_builder::RequestWriter(config).frame()),
      limits_(limits),
      messages_(chunks_.size()),
      requests_(chunks_.size()) {
  shared_ids_ = custom_ids::shared_chunk_ids(chunks_);
  measure(config);
  bind_custom_ids(config);
  if (reuse != nullptr) take_reused(*reuse);
  for (std::size_t i = 0; i < secret_chunks.size() && i < requests_.size(); ++i) {
    if (secret_chunks[i] && requests_[i].left_out == LeftOut::None) requests_[i].left_out = LeftOut::Secret;
  }
  cut_batches();
}

std::string_view RequestSet::custom_id(std::size_t index) const { return requests_[index].custom_id; }

// Each request's id from its message's digest (taken as it was measured), in
// scan order: requests that ask exactly the same (the same chunk id and
// message) are told apart by their ordinal among them.
void RequestSet::bind_custom_ids(const Config& config) {
  Sha256 system_digest;
  system_digest.update(config.analysis_mode.system_prompt());
  const Sha256::Digest system = system_digest.digest();
  // Requests with equal messages are rare: the first with each message is
  // noted by its digest alone, and only repeats are counted by chunk id too.
  std::vector<std::uint64_t> ordinals(chunks_.size(), 0);
  std::unordered_map<std::string_view, std::size_t> first_with_message;
  std::unordered_map<std::string, std::uint64_t> repeats;
  first_with_message.reserve(chunks_.size());
  const auto digest_view = [](const Sha256::Digest& d) {
    return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
  };
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const auto [first, fresh] = first_with_message.emplace(digest_view(requests_[i].message_sha256), i);
    if (fresh) continue;
    // Counted by chunk id and message; the first request with the message is
    // in no count of its own, so it is added when it has this chunk id.
    std::string key = chunks_[i].id;
    key.append(first->first);
    const auto [count, new_key] = repeats.try_emplace(std::move(key), 0);
    if (new_key && chunks_[first->second].id == chunks_[i].id) count->second = 1;
    ordinals[i] = count->second++;
    if (ordinals[i] > 0) ++derived_ids_;
  }
  const std::size_t per_block = std::clamp<std::size_t>(chunks_.size() / 64, 1, kMostPerBlock);
  const std::size_t blocks = (chunks_.size() + per_block - 1) / per_block;
  thread_pool::default_pool().for_each_index(blocks, [&](std::size_t block) {
    const std::size_t end = std::min(chunks_.size(), (block + 1) * per_block);
    for (std::size_t i = block * per_block; i < end; ++i) {
      requests_[i].custom_id = custom_ids::request_custom_id(
          {.chunk_id = chunks_[i].id, .message = requests_[i].message_sha256, .model = config.model,
           .max_tokens = config.max_tokens, .system = system},
          ordinals[i]);
    }
  });
}

// Every request's message is escaped once, here on the pool, which gives its
// exact size, and its tokens are counted; both read the message's three parts
// where they are, so the content is never copied. The content is not needed
// after that.
void RequestSet::measure(const Config& config) {
  const std::size_t per_block = std::clamp<std::size_t>(chunks_.size() / 64, 1, kMostPerBlock);
  const std::size_t blocks = (chunks_.size() + per_block - 1) / per_block;
  const std::uint64_t system_tokens = token_estimate::estimate_tokens(config.analysis_mode.system_prompt());
  const std::size_t fixed = frame_.fixed_size();
  thread_pool::default_pool().for_each_index(blocks, [&](std::size_t block) {
    batch_builder::RequestWriter writer(config);
    token_estimate::TokenCounter tokens;
    const std::size_t end = std::min(chunks_.size(), (block + 1) * per_block);
    for (std::size_t i = block * per_block; i < end; ++i) {
      PlannedRequest& request = requests_[i];
      CodeChunk& chunk = chunks_[i];
      const std::string_view parts[] = {writer.message_head(chunk), chunk.content, batch_builder::kChunkPromptTail};
      EscapedText& text = messages_[i];
      text.size = 0;
      for (const std::string_view part : parts) text.size += json::escaped_size(part);
      text.bytes.reset(new char[text.size]);
      char* end = text.bytes.get();
      Sha256 message;
      for (const std::string_view part : parts) {
        end = json::write_escaped(end, part);
        tokens.add(part);
        message.update(part);
      }
      request.message_sha256 = message.digest();
      request.bytes = fixed + kCustomIdBytes + text.size;
      request.input_tokens = system_tokens + tokens.finish();
      Sha256 digest;
      digest.update(chunk.content);
      request.content_sha256 = digest.digest();
      if (is_blank(chunk.content)) request.left_out = LeftOut::Empty;
      std::string().swap(chunk.content);
    }
  });
}

// In scan order, so that chunks with equal facts take the old ones in order.
void RequestSet::take_reused(ReuseSource& reuse) {
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    const CodeChunk& chunk = chunks_[i];
    PlannedRequest& request = requests_[i];
    if (request.left_out != LeftOut::None) continue;
    const std::string digest = Sha256::to_hex(request.content_sha256);
    std::optional<std::string> old_id =
        reuse.available() > 0 ? reuse.take(chunk.file_path, chunk.name, chunk.chunk_type, digest) : std::nullopt;
    if (!old_id) {
      request.rerun = reuse.why_sent(chunk.file_path, chunk.name, chunk.chunk_type, digest);
      continue;
    }
    request.left_out = LeftOut::Reused;
    request.reused_from = std::move(*old_id);
    ++reused_;
  }
}

// Fills batches greedily in scan order: a request goes into the open batch or closes it and starts
// the next, and earlier batches are not revisited.
void RequestSet::cut_batches() {
  Batch batch;
  std::uint64_t in_piece = 0;
  const auto close = [&] {
    batches_.push_back(std::move(batch));
    batch = Batch{};
    in_piece = 0;
  };
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    PlannedRequest& request = requests_[i];
    if (request.left_out != LeftOut::None) continue;
    // The 2 is for the array's brackets, as a request must fit in a batch alone. With a limit of
    // 100, one of 98 bytes is accepted and one of 99 is left out.
    if (request.bytes + 2 > limits_.max_bytes) {
      request.left_out = LeftOut::TooLarge;
      continue;
    }
    if (limits_.max_input_tokens != 0 && request.input_tokens > limits_.max_input_tokens) {
      request.left_out = LeftOut::OverTokenLimit;
      continue;
    }
    const std::uint64_t added = batch.requests.empty() ? request.bytes : request.bytes + 1;  // and its comma
    // An empty batch is not closed here, so a request that passed the checks above gets a place
    // even if max_requests is 0.
    if (!batch.requests.empty() &&
        (batch.requests.size() >= limits_.max_requests || batch.bytes + added > limits_.max_bytes)) {
      close();
    } else if (in_piece >= kPieceBytes) {
      batch.piece_starts.push_back(batch.requests.size());
      in_piece = 0;
    }
    // Worked out again because close may have emptied the batch since added was computed, and a
    // first request has no comma.
    batch.bytes += batch.requests.empty() ? request.bytes : request.bytes + 1;
    batch.input_tokens += request.input_tokens;
    in_piece += request.bytes + 1;
    // The open batch is not in the list yet; the list's present size is the index it gets when
    // closed.
    request.batch = static_cast<std::uint32_t>(batches_.size());
    batch.requests.push_back(i);
  }
  // When nothing is sent, one empty batch is still recorded, so batches_ has at least one entry.
  if (!batch.requests.empty() || batches_.empty()) close();
  // A request in no batch is never written.
  for (std::size_t i = 0; i < requests_.size(); ++i) {
    if (requests_[i].left_out != LeftOut::None) messages_[i] = EscapedText{};
  }
  for (std::size_t b = 0; b < batches_.size(); ++b) {
    for (std::size_t p = 0; p < batches_[b].piece_starts.size(); ++p) {
      batches_[b].largest_piece = std::max(batches_[b].largest_piece, piece_bytes(b, p));
    }
  }
}

// A comma counts towards the piece of the request after it. Requests of 10, 20 and 30 bytes with
// pieces starting at 0 and 2 give 1 + 10 + 1 + 20 = 32 and 1 + 30 + 1 = 32, together the 64 bytes
// of the whole array.
std::uint64_t RequestSet::piece_bytes(std::size_t batch_index, std::size_t piece) const {
  const Batch& batch = batches_[batch_index];
  const std::size_t begin = batch.piece_starts[piece];
  const std::size_t end =
      piece + 1 < batch.piece_starts.size() ? batch.piece_starts[piece + 1] : batch.requests.size();
  std::uint64_t size = 0;
  if (piece == 0) ++size;                        // [
  if (end == batch.requests.size()) ++size;      // ]
  for (std::size_t k = begin; k < end; ++k) size += requests_[batch.requests[k]].bytes + (k != 0 ? 1 : 0);
  return size;
}

// The caller must provide piece_bytes(batch_index, piece) bytes at out; nothing here checks the
// space. Pieces written one after another in order form the batch's array.
std::uint64_t RequestSet::write_piece(std::size_t batch_index, std::size_t piece, char* out) const {
  const Batch& batch = batches_[batch_index];
  const std::size_t begin = batch.piece_starts[piece];
  const std::size_t end =
      piece + 1 < batch.piece_starts.size() ? batch.piece_starts[piece + 1] : batch.requests.size();
  char* w = out;
  if (piece == 0) *w++ = '[';
  for (std::size_t k = begin; k < end; ++k) {
    if (k != 0) *w++ = ',';
    w = write_request(w, batch.requests[k]);
  }
  if (end == batch.requests.size()) *w++ = ']';
  return static_cast<std::uint64_t>(w - out);
}

char* RequestSet::write_request(char* w, std::size_t index) const {
  const auto put = [&w](const char* bytes, std::size_t size) {
    // memcpy does not accept a null pointer even for zero bytes, so empty parts are skipped.
    if (size != 0) std::memcpy(w, bytes, size);
    w += size;
  };
  put(frame_.before_id.data(), frame_.before_id.size());
  *w++ = '"';
  w = json::write_escaped(w, custom_id(index));
  *w++ = '"';
  put(frame_.between.data(), frame_.between.size());
  *w++ = '"';
  // Copied as it is, because measure has already escaped it; the custom id above is escaped during
  // writing.
  put(messages_[index].bytes.get(), messages_[index].size);
  *w++ = '"';
  put(frame_.after.data(), frame_.after.size());
  return w;
}

std::string RequestSet::piece_json(std::size_t batch_index, std::size_t piece) const {
  std::string out(piece_bytes(batch_index, piece), '\0');
  out.resize(write_piece(batch_index, piece, out.data()));
  return out;
}

}  // namespace morvex::core::request_set
