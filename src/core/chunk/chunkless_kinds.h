// For each grammar, the named node kinds below which no chunk can lie: in a
// tree without errors, no node of these kinds has a descendant of one of the
// language's chunk kinds, as the grammar's node-types.json tells. The tree walk
// does not go below them, which spares it most of a tree where chunks sit only
// among declarations (Go's functions, Python's statements). The table is
// written by scripts/chunkless_kinds.js; a test keeps it in step with the
// installed grammars.
#pragma once

#include <span>
#include <string_view>

namespace morvex::core::chunkless_kinds {

// The kinds of a grammar name of chunk/grammars.json; none for any other name.
std::span<const std::string_view> for_grammar(std::string_view grammar);

// The chunk kinds the table was worked out for (those of the language table,
// as a test checks); none for a name not in chunk/grammars.json.
std::span<const std::string_view> chunk_kinds_for(std::string_view grammar);

}  // namespace morvex::core::chunkless_kinds
