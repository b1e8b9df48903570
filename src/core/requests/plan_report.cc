#include "core/requests/plan_report.h"

#include <algorithm>

#include "core/base/json/writer.h"
#include "core/base/sha256.h"

namespace morvex::core::request_set {

PlanSummary summarise(const RequestSet& set, std::size_t largest_count) {
  PlanSummary summary;
  std::vector<std::size_t> costly;
  const std::vector<PlannedRequest>& requests = set.requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const PlannedRequest& request = requests[i];
    if (request.left_out == LeftOut::Reused) {
      ++summary.reused;
      continue;
    }
    if (request.left_out == LeftOut::None) {
      ++summary.sent;
      summary.bytes += request.bytes;
      summary.input_tokens += request.input_tokens;
    } else {
      summary.left_out.push_back(i);
    }
    costly.push_back(i);
  }
  std::stable_sort(summary.left_out.begin(), summary.left_out.end(), [&](std::size_t a, std::size_t b) {
    if (requests[a].input_tokens != requests[b].input_tokens) return requests[a].input_tokens > requests[b].input_tokens;
    return requests[a].bytes > requests[b].bytes;
  });
  const auto more_tokens = [&](std::size_t a, std::size_t b) {
    return requests[a].input_tokens > requests[b].input_tokens;
  };
  const std::size_t kept = std::min(largest_count, costly.size());
  std::stable_sort(costly.begin(), costly.end(), more_tokens);
  summary.largest.assign(costly.begin(), costly.begin() + static_cast<std::ptrdiff_t>(kept));
  return summary;
}

std::string manifest_lines(const RequestSet& set, std::size_t begin, std::size_t end,
                           std::span<const std::string> batch_names) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    const CodeChunk& chunk = set.chunks()[i];
    const PlannedRequest& request = set.requests()[i];
    json::Writer line(out);
    line.begin_object();
    line.member("custom_id", set.custom_id(i));
    line.member("chunk_id", chunk.id);
    line.key("batch");
    if (request.batch < batch_names.size()) {
      line.string(batch_names[request.batch]);
    } else {
      line.null();
    }
    line.key("skipped");
    if (request.left_out == LeftOut::None) {
      line.null();
    } else {
      line.string(json_name(request.left_out));
    }
    line.key("reused_from");
    if (request.reused_from.empty()) {
      line.null();
    } else {
      line.string(request.reused_from);
    }
    line.member("file_path", chunk.file_path);
    line.member("language", chunk.language);
    line.member("chunk_type", json_name(chunk.chunk_type));
    line.key("name");
    if (chunk.name) {
      line.string(*chunk.name);
    } else {
      line.null();
    }
    line.member("start_line", static_cast<std::uint64_t>(chunk.start_line));
    line.member("end_line", static_cast<std::uint64_t>(chunk.end_line));
    line.member("content_sha256", Sha256::to_hex(request.content_sha256));
    line.end_object();
    out.push_back('\n');
  }
  return out;
}

}  // namespace morvex::core::request_set
