// The only contact with the tree-sitter library: the linked grammar of a
// language name, parsing a whole source into a syntax tree, and the node kinds
// that become chunks, all read from the language table (base/languages.h) and
// its grammar binding (chunk/grammars.h). Plain functions without state; the
// grammars are immutable and shared by every thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/base/error.h"
#include "core/chunk/parse_limits.h"

namespace morvex::core::parser {

// The ABI version every linked grammar is built for.
inline constexpr unsigned kGrammarAbiVersion = 14;

// The grammar for a language name: "go", "java", "rust", "ruby", "python",
// "php" (text around the PHP tags included), "typescript" and "tsx" (both the
// plain TypeScript dialect), "javascript" and "jsx". Names are matched whole and
// case-sensitively; any other name fails with "Unsupported language: <name>".
Result<const TSLanguage*> get_language(std::string_view language);

// Frees a tree with the arena that holds its blocks, all at once.
struct TreeDeleter {
  parse_heap::Arena* arena = nullptr;
  void operator()(TSTree* tree) const;
};
// A syntax tree owned by the caller; it may be deleted on any thread.
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// How one parse may be cut short; every member is optional.
struct ParseOptions {
  // Read as the parse goes (every hundred or so steps of the parser): once it
  // is true the parse stops and fails with kCancelledMessage.
  const std::atomic<bool>* cancel = nullptr;
  // The parse's CPU time and memory; by default parse_limits::for_source_size.
  std::optional<parse_limits::Limits> limits;
};

// Parses the whole of `source` (UTF-8) with a parser made for this call only.
// Syntax errors are not failures: they come back as error nodes in the tree.
// Fails for an unsupported name, a grammar the runtime refuses, no tree, or a
// parse stopped by `options`; a parse past its limits fails with
// ErrorKind::kOverBound and the reason (parse_limits::describe).
Result<Tree> parse_source(std::string_view source, std::string_view language, const ParseOptions& options = {});

// The node kinds that become chunks for a language name; empty for a name the
// table does not know. The list is constant.
std::span<const std::string_view> chunk_node_types(std::string_view language);

}  // namespace morvex::core::parser
