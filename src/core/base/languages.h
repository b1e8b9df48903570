// What the system knows of each language it reads, one row per language: its
// name, the file extensions that select it, the syntax node kinds cut out as
// chunks with the chunk type each gives, and how an import line of the whole-file
// chunk starts. Plain data, read by detect_language, the parser and the chunker;
// the grammar each name is parsed with is bound in chunk/grammars.cc, and the
// build takes the grammar packages from chunk/grammars.json (a test checks that
// the three agree). Adding a language is one row here, one there and its package.
#pragma once

#include <span>
#include <string_view>

#include "core/base/records.h"

namespace morvex::core::languages {

struct ChunkKind {
  std::string_view kind;  // a named node kind of the grammar
  ChunkType type;
};

struct Language {
  std::string_view name;
  // Other names the parser and the chunker accept for this row ("tsx"); files
  // are never given them.
  std::span<const std::string_view> aliases;
  // Without the dot; matched exactly and case-sensitively.
  std::span<const std::string_view> extensions;
  // In the order the parser lists them.
  std::span<const ChunkKind> chunk_kinds;
  // A trimmed line is an import when it starts with one of `import_starts` or
  // holds one of `import_contains` anywhere.
  std::span<const std::string_view> import_starts;
  std::span<const std::string_view> import_contains;
};

// Every row, in a fixed order.
std::span<const Language> all();

// The row of a language name or alias (whole, case-sensitive); null for any other name.
const Language* find(std::string_view name);

// The row whose extensions hold `extension` (no dot); null when none does.
const Language* for_extension(std::string_view extension);

}  // namespace morvex::core::languages
