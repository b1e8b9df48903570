#include "core/secrets/redact.h"

#include <algorithm>

namespace morvex::core::secrets {

std::string marker(std::uint16_t rule) {
  std::string out = "[REDACTED:";
  out.append(rule_name(rule));
  out.push_back(']');
  return out;
}

std::span<const Finding> overlapping(std::span<const Finding> findings, std::size_t begin, std::size_t end) {
  // Findings do not overlap each other, so their ends are sorted like their beginnings.
  auto first = std::partition_point(findings.begin(), findings.end(), [&](const Finding& f) { return f.end <= begin; });
  auto last = std::partition_point(first, findings.end(), [&](const Finding& f) { return f.begin < end; });
  return {first, last};
}

std::string redact(std::string_view piece, std::size_t offset, std::span<const Finding> findings) {
  const std::span<const Finding> hits = overlapping(findings, offset, offset + piece.size());
  if (hits.empty()) return std::string(piece);
  std::string out;
  out.reserve(piece.size() + 32 * hits.size());
  std::size_t pos = 0;  // within the piece
  for (const Finding& f : hits) {
    const std::size_t begin = std::max(f.begin, offset) - offset;
    const std::size_t end = std::min(f.end, offset + piece.size()) - offset;
    out.append(piece.substr(pos, begin - pos));
    out.append(marker(f.rule));
    out.append(static_cast<std::size_t>(std::count(piece.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   piece.begin() + static_cast<std::ptrdiff_t>(end), '\n')),
               '\n');
    pos = end;
  }
  out.append(piece.substr(pos));
  return out;
}

}  // namespace morvex::core::secrets
