#include "core/secrets/chunk_secrets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/secrets/redact.h"

namespace morvex::core::secrets {

std::vector<Finding> clip(std::span<const Finding> found, std::size_t offset, std::size_t size) {
  std::vector<Finding> out;
  for (const Finding& f : overlapping(found, offset, offset + size)) {
    Finding piece = f;
    piece.begin = std::max(f.begin, offset) - offset;
    piece.end = std::min(f.end, offset + size) - offset;
    out.push_back(piece);
  }
  return out;
}

void redact_chunk(CodeChunk& chunk, const ChunkSecrets& where) {
  if (!where.content.empty()) chunk.content = redact(chunk.content, 0, where.content);
  for (const auto& [index, found] : where.imports) {
    if (index < chunk.imports.size()) chunk.imports[index] = redact(chunk.imports[index], 0, found);
  }
}

void apply_policy(std::vector<CodeChunk>& chunks, const ScanSecrets& secrets, SecretsMode mode) {
  if (secrets.chunks.empty() || (mode != SecretsMode::Redact && mode != SecretsMode::Skip)) return;
  if (mode == SecretsMode::Redact) {
    for (std::size_t i = 0; i < chunks.size() && i < secrets.chunks.size(); ++i) redact_chunk(chunks[i], secrets.chunks[i]);
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (secrets.holds_secret(i)) continue;
    if (kept != i) chunks[kept] = std::move(chunks[i]);
    ++kept;
  }
  chunks.resize(kept);
}

std::string warning_line(const SecretFinding& finding) {
  std::string line = "Warning: secret: ";
  line.append(finding.file_path).push_back(':');
  line.append(std::to_string(finding.line)).append(": ");
  line.append(rule_name(finding.rule)).push_back('\n');
  return line;
}

void report(const std::vector<SecretFinding>& findings) {
  std::string text;
  for (const SecretFinding& f : findings) text += warning_line(f);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is gone: nothing better to do with a warning
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace morvex::core::secrets
