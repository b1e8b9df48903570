// For each grammar, the named node kinds below which the complete chunking
// finds nothing: in a tree without errors, no node of these kinds has a
// descendant of one of the language's unit kinds or context statements, as
// the grammar's node-types.json tells. The complete chunking's walk does not
// go below them (Python's statements and expressions, Rust's macro token
// trees, strings everywhere). The table is written by
// scripts/unitless_kinds.js; tests keep it in step with the installed
// grammars and the language table.
#pragma once

#include <span>
#include <string_view>

namespace morvex::core::unitless_kinds {

// The kinds of a grammar name of chunk/grammars.json; none for a grammar the
// table leaves out, which is then walked whole.
std::span<const std::string_view> for_grammar(std::string_view grammar);

// The unit kinds, then the context statements, the table was worked out for
// (those of the language table, as a test checks); none for a grammar left out.
std::span<const std::string_view> unit_kinds_for(std::string_view grammar);

}  // namespace morvex::core::unitless_kinds
