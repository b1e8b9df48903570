// The tree-sitter grammar each row of the language table is parsed with, and
// what the chunker needs of it: for every grammar symbol, whether nodes of that
// kind are cut as chunks and with which type. Built once, on first use, for all
// languages; immutable afterwards and shared by every thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/base/languages.h"
#include "core/base/records.h"

namespace morvex::core::grammars {

struct Grammar {
  const languages::Language* language = nullptr;
  const TSLanguage* ts_language = nullptr;
  // The kinds of the language row, in its order.
  std::vector<std::string_view> chunk_kind_names;
  // Indexed by grammar symbol: the chunk type when the symbol's name is one of
  // the chunk kinds. Looking a node's symbol up here is much cheaper than
  // comparing its kind text with the list at every node.
  std::vector<std::optional<ChunkType>> chunk_type_by_symbol;
  // Indexed the same way: false for the kinds below which no chunk can lie
  // (chunk/chunkless_kinds.h), whose nodes the walk does not enter.
  std::unique_ptr<bool[]> entered_by_symbol;
  // For the complete chunking, indexed the same way: the unit row of the
  // symbol's named kind (null for the kinds that are not units), and whether
  // it is one of the row's context statements.
  std::vector<const languages::UnitKind*> unit_by_symbol;
  std::vector<bool> context_by_symbol;
};

// The grammar of a language name or alias; null for any other name.
const Grammar* find(std::string_view name);

// The names of the linked grammars, in the order chunk/grammars.json lists them.
std::span<const std::string_view> linked_names();

}  // namespace morvex::core::grammars
