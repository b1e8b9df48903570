// The requests of one scan, planned into message batches. Every chunk gets a
// custom id no other request has, the exact size of its request's compact
// JSON, an estimate of its input tokens and the SHA-256 of its content. A
// request over a limit is left out with its reason; the others are cut, in
// scan order, into consecutive batches as large as the limits allow. Each
// request's message is escaped for JSON while it is measured, on the pool, in
// place of its chunk's content; the JSON of a batch is then put together piece
// by piece from those texts, so no text of the whole request list, nor of a
// whole batch, is ever made at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/config.h"
#include "core/base/records.h"
#include "core/requests/batch_builder.h"
#include "core/base/reuse_source.h"

namespace morvex::core::request_set {

struct Limits {
  std::uint64_t max_requests = 100000;
  // Of one batch as a compact JSON array, brackets and commas included.
  std::uint64_t max_bytes = 256000000;
  // Estimated input tokens of one request; 0 for no limit.
  std::uint64_t max_input_tokens = 0;
};

// Why a request is in no batch. Reused: a previous run's analysis of an equal
// chunk stands for it (PlannedRequest::reused_from names it). Secret: the
// chunk holds a secret and the policy is to send no request for it. Empty: the
// chunk's content is empty or white space (an empty file), nothing to analyse.
enum class LeftOut : std::uint8_t { None, TooLarge, OverTokenLimit, Reused, Secret, Empty };

// "too_large", "over_token_limit", "reused", "secret", "empty"; empty for None.
std::string_view json_name(LeftOut reason);

constexpr std::uint32_t kNoBatch = std::numeric_limits<std::uint32_t>::max();

// The plan of one chunk's request.
struct PlannedRequest {
  // Bound to what the request asks (custom_ids::request_custom_id).
  std::string custom_id;
  // Of the user message as sent.
  std::array<std::uint8_t, 32> message_sha256{};
  std::uint64_t bytes = 0;         // the request object's compact JSON
  std::uint64_t input_tokens = 0;  // estimated, system prompt and message together
  std::array<std::uint8_t, 32> content_sha256{};
  std::uint32_t batch = kNoBatch;
  LeftOut left_out = LeftOut::None;
  // The previous run's custom id whose analysis stands for this chunk; empty
  // unless left out as Reused.
  std::string reused_from;
  // In a re-run, why a chunk that no old analysis stands for is sent.
  Rerun rerun = Rerun::None;
};

struct Batch {
  std::vector<std::size_t> requests;  // chunk indexes, in scan order
  std::uint64_t bytes = 2;            // as a compact JSON array
  std::uint64_t input_tokens = 0;
  // Where each piece of the batch's text begins, as positions in `requests`;
  // the first is 0. A piece holds whole requests and about kPieceBytes.
  std::vector<std::size_t> piece_starts{0};
  // The bytes of the batch's largest piece.
  std::uint64_t largest_piece = 0;
};

// A batch's text is handed out in pieces of about this many bytes.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

class RequestSet {
 public:
  // Plans the requests of `chunks` (in scan order) under `config` and `limits`.
  // With `reuse`, each chunk it can take (in scan order) is left out as
  // Reused before any limit is applied, and counts in no batch. A chunk whose
  // entry in `secret_chunks` is true holds a secret: unless reused, it stays
  // in the list, left out of every batch (LeftOut::Secret).
  RequestSet(std::vector<CodeChunk> chunks, const Config& config, const Limits& limits,
             ReuseSource* reuse = nullptr, const std::vector<bool>& secret_chunks = {});

  // The chunks, in scan order, without their contents: each content is given
  // up once its request is measured (the request's text stands for it).
  const std::vector<CodeChunk>& chunks() const { return chunks_; }
  const std::vector<PlannedRequest>& requests() const { return requests_; }
  // At least one: with no request to send, one empty batch ("[]").
  const std::vector<Batch>& batches() const { return batches_; }
  const Limits& limits() const { return limits_; }

  // How many chunk ids several chunks share, and how many requests are told
  // apart from an earlier one that asks exactly the same only by their ordinal.
  std::size_t shared_ids() const { return shared_ids_; }
  std::size_t derived_ids() const { return derived_ids_; }
  // How many chunks a previous run's analysis stands for.
  std::size_t reused() const { return reused_; }

  // The custom id of chunk `index`'s request.
  std::string_view custom_id(std::size_t index) const;

  // The compact JSON text of piece `piece` of batch `batch` (both in range):
  // "[" opens the first piece and "]" closes the last, so the pieces in order
  // are the batch's JSON array.
  std::string piece_json(std::size_t batch, std::size_t piece) const;
  // The bytes of piece_json(batch, piece), without making it.
  std::uint64_t piece_bytes(std::size_t batch, std::size_t piece) const;
  // Writes piece_json(batch, piece) at `out`, which has room for
  // piece_bytes(batch, piece) bytes; gives the count written.
  std::uint64_t write_piece(std::size_t batch, std::size_t piece, char* out) const;

 private:
  // A user message escaped as a JSON string, without its quotation marks.
  struct EscapedText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  void measure(const Config& config);
  void bind_custom_ids(const Config& config);
  void take_reused(ReuseSource& reuse);
  void cut_batches();
  char* write_request(char* out, std::size_t index) const;

  std::vector<CodeChunk> chunks_;
  batch_builder::RequestFrame frame_;
  Limits limits_;
  // Per chunk: its request's message, kept while the request is in a batch.
  std::vector<EscapedText> messages_;
  std::vector<PlannedRequest> requests_;
  std::vector<Batch> batches_;
  std::size_t shared_ids_ = 0;
  std::size_t derived_ids_ = 0;
  std::size_t reused_ = 0;
};

}  // namespace morvex::core::request_set
