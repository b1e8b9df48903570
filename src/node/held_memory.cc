#include "held_memory.h"

#include <string>
#include <vector>

namespace morvex::node {
namespace {

// A string's heap block; none for a short one kept inside the string itself.
std::uint64_t heap_of(const std::string& text) {
  static const std::size_t kInline = std::string().capacity();
  return text.capacity() > kInline ? text.capacity() + 1 : 0;
}

template <typename T>
std::uint64_t block_of(const std::vector<T>& list) {
  return list.capacity() * sizeof(T);
}

}  // namespace

std::int64_t held_bytes(const core::PlannedScan& planned) {
  const core::request_set::RequestSet& set = planned.requests;
  std::uint64_t bytes = block_of(set.chunks()) + block_of(set.requests()) + block_of(set.batches()) +
                        block_of(planned.files) + block_of(planned.secret_findings);
  for (const core::CodeChunk& chunk : set.chunks()) {
    bytes += heap_of(chunk.id) + heap_of(chunk.file_path) + heap_of(chunk.language) + heap_of(chunk.content) +
             (chunk.name ? heap_of(*chunk.name) : 0) + block_of(chunk.imports);
    for (const std::string& line : chunk.imports) bytes += heap_of(line);
  }
  for (const core::request_set::PlannedRequest& request : set.requests()) {
    bytes += heap_of(request.custom_id) + heap_of(request.reused_from);
    // A request in a batch keeps its message, escaped: about the request's own size.
    if (request.left_out == core::request_set::LeftOut::None) bytes += request.bytes;
  }
  for (const core::request_set::Batch& batch : set.batches()) {
    bytes += block_of(batch.requests) + block_of(batch.piece_starts);
  }
  for (const core::ScannedFile& file : planned.files) bytes += heap_of(file.path) + heap_of(file.outcome.reason);
  for (const auto& finding : planned.secret_findings) bytes += heap_of(finding.file_path);
  return static_cast<std::int64_t>(bytes);
}

std::int64_t held_bytes(std::size_t manifest_bytes, std::size_t results_bytes,
                        const std::optional<std::vector<core::AnalysisResult>>& previous) {
  std::uint64_t bytes = manifest_bytes + manifest_bytes / 2 + results_bytes + results_bytes / 2;
  if (previous) {
    bytes += block_of(*previous);
    for (const core::AnalysisResult& result : *previous) {
      bytes += heap_of(result.chunk_id) + heap_of(result.file_path) + heap_of(result.analysis) +
               (result.name ? heap_of(*result.name) : 0);
    }
  }
  return static_cast<std::int64_t>(bytes);
}

}  // namespace morvex::node
