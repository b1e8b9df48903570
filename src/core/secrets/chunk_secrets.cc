#include "core/secrets/chunk_secrets.h"

#include <algorithm>

#include "core/base/text.h"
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
  for (const auto& [index, found] : where.context) {
    if (index < chunk.context.size()) chunk.context[index] = redact(chunk.context[index], 0, found);
  }
  if (!where.name.empty() && chunk.name) chunk.name = redact(*chunk.name, 0, where.name);
  // Chunks whose contents stay in their file's text carry no path of their own.
  if (!where.path.empty() && !chunk.file_path.empty()) chunk.file_path = redact(chunk.file_path, 0, where.path);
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

std::vector<bool> redact_and_mark(std::vector<CodeChunk>& chunks, const ScanSecrets& secrets) {
  std::vector<bool> marked;
  if (secrets.chunks.empty()) return marked;
  marked.resize(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (!secrets.holds_secret(i)) continue;
    redact_chunk(chunks[i], secrets.chunks[i]);
    marked[i] = true;
  }
  return marked;
}

std::string warning_line(const SecretFinding& finding) {
  std::string line = "Warning: secret: ";
  text::append_shown_path(line, finding.file_path);
  line.push_back(':');
  text::append_decimal(line, finding.line);
  line.append(": ").append(rule_name(finding.rule));
  return line;
}

void report(const std::vector<SecretFinding>& findings) {
  for (const SecretFinding& f : findings) text::write_warning_line(warning_line(f));
}

}  // namespace morvex::core::secrets
