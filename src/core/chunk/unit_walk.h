// The complete chunking's walk over a syntax tree where every unit's own text
// holds one of a few words (Go's "func", "type", "const", "var"): a node whose
// text holds none of them holds no unit, and the walk does not go below it
// (unless the parser recovered from an error inside it). Most function bodies
// hold no nested definition, so most of the tree is passed over. Other
// languages are walked with morvex_visit_nodes, but for the kinds of
// unitless_kinds.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/chunk/node_walk.h"

namespace morvex::core::chunker::complete {

// Where the words of a language's units occur in a text (at most 16 words),
// found in one pass over it.
class WordIndex {
 public:
  WordIndex(std::string_view text, std::span<const std::string_view> words);
  // Whether some occurrence lies wholly in [begin, end).
  bool any_within(std::size_t begin, std::size_t end) const;

 private:
  struct Occurrence {
    std::size_t begin, end;
  };
  std::vector<Occurrence> found_;  // by begin
};

// The words of a language's units, one at least in the text of every unit
// and context statement of the language table; none for a language walked
// whole (Java's and the scripts' methods have no word of their own).
std::span<const std::string_view> unit_words(std::string_view language);

// Calls `visit` for the visible nodes of `tree` whose symbol is below
// `symbol_count` and marked in `wanted`, in the order of morvex_visit_nodes,
// but goes below a node only when `entered` allows it (as for
// morvex_visit_nodes) and its text holds a word of `words`, or when the parser
// recovered from an error inside it. `stopped` as for morvex_visit_nodes.
// Needs no recursion.
void visit_worded_nodes(const TSTree* tree, const bool* wanted, const bool* entered, std::uint32_t symbol_count,
                        const WordIndex& words, morvex_node_visitor visit, morvex_walk_stopped stopped,
                        void* context);

}  // namespace morvex::core::chunker::complete
