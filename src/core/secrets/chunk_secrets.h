// The secrets of a scan as the later stages need them: each finding as it is
// reported (file, line, rule; never the secret), and for every chunk where
// the secrets of its file sit in its content and import lines, so that a
// request can be redacted without scanning any text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/config.h"
#include "core/base/records.h"
#include "core/secrets/detector.h"

namespace morvex::core::secrets {

// One finding of a scan: where, and which rule. The path is the file's with its
// own secrets redacted; line 0 stands for a secret in the path itself.
struct SecretFinding {
  std::string file_path;
  std::size_t line = 0;
  std::uint16_t rule = 0;

  friend bool operator==(const SecretFinding&, const SecretFinding&) = default;
};

// Where secrets sit in one chunk: byte ranges relative to its content, to
// each import line that holds one (by the import's index), to its name, to
// its file's path and to each context line that holds one (by its index).
// Lines stay the file's.
struct ChunkSecrets {
  std::vector<Finding> content;
  std::vector<std::pair<std::size_t, std::vector<Finding>>> imports;
  std::vector<Finding> name;
  std::vector<Finding> path;
  std::vector<std::pair<std::size_t, std::vector<Finding>>> context;

  bool empty() const {
    return content.empty() && imports.empty() && name.empty() && path.empty() && context.empty();
  }
};

struct ScanSecrets {
  std::vector<SecretFinding> findings;  // in scan order: files as walked, then by position
  // One entry per chunk of the scan, in the same order; left empty when the
  // scan found no secret at all.
  std::vector<ChunkSecrets> chunks;

  bool holds_secret(std::size_t chunk) const { return chunk < chunks.size() && !chunks[chunk].empty(); }
};

// The findings that overlap the bytes [offset, offset + size) of the scanned
// text, moved to be relative to `offset` and cut to the piece.
std::vector<Finding> clip(std::span<const Finding> found, std::size_t offset, std::size_t size);

// Replaces every secret of `chunk` by the marker of its rule (see redact.h).
void redact_chunk(CodeChunk& chunk, const ChunkSecrets& where);

// Applies the policy to the chunks of a scan: Redact replaces the secrets in
// place, Skip leaves out every chunk that holds one; Off and Keep change nothing.
void apply_policy(std::vector<CodeChunk>& chunks, const ScanSecrets& secrets, SecretsMode mode);

// Redacts every chunk that holds a secret, as Redact does, and marks it: the
// chunks stay in the list, one flag each (true: it held a secret), so that a
// caller can leave them out where it says why. Empty when the scan found none.
std::vector<bool> redact_and_mark(std::vector<CodeChunk>& chunks, const ScanSecrets& secrets);

// "Warning: secret: <path>:<line>: <rule>", without the line feed.
std::string warning_line(const SecretFinding& finding);

// Writes the warning line of every finding to standard error, in order.
void report(const std::vector<SecretFinding>& findings);

}  // namespace morvex::core::secrets
