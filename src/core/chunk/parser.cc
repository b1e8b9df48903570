#include "core/chunk/parser.h"

#include <array>
#include <string>

#include "core/base/progress.h"
#include "core/chunk/grammars.h"

namespace morvex::core::parser {
namespace {

// The source handed to the parser whole, on its first read.
const char* read_whole(void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) {
  const auto* source = static_cast<const std::string_view*>(payload);
  if (byte_index >= source->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<uint32_t>(source->size() - byte_index);
  return source->data() + byte_index;
}

// One parse's call into the library, and what stops it.
struct ParseCall {
  const TSLanguage* language;
  TSInput input;
  const ParseOptions* options;
  parse_limits::Guard* guard;
  TSParser* parser = nullptr;
  bool incompatible = false;  // the library refused the grammar
  TSTree* tree = nullptr;
};

// True stops the parse.
bool parse_stopped(TSParseState* state) {
  auto* call = static_cast<ParseCall*>(state->payload);
  if (call->options->cancel != nullptr && call->options->cancel->load(std::memory_order_relaxed)) return true;
  return call->guard->check() != parse_limits::Stop::kNone;
}

// The parser is made inside the guard too: memory exhausted while making it
// then fails this file rather than ending the process.
void run_parse(void* context) {
  auto* call = static_cast<ParseCall*>(context);
  call->parser = ts_parser_new();
  if (!ts_parser_set_language(call->parser, call->language)) {
    call->incompatible = true;
    return;
  }
  const TSParseOptions parse_options{call, parse_stopped};
  call->tree = ts_parser_parse_with_options(call->parser, nullptr, call->input, parse_options);
}

}  // namespace

Result<const TSLanguage*> get_language(std::string_view language) {
  const grammars::Grammar* grammar = grammars::find(language);
  if (grammar == nullptr) return Error("Unsupported language: " + std::string(language));
  return grammar->ts_language;
}

Result<Tree> parse_source(std::string_view source, std::string_view language, const ParseOptions& options) {
  Result<const TSLanguage*> grammar = get_language(language);
  if (!grammar.ok()) return grammar.error();

  // The runtime takes a 32-bit length; a longer text cannot be parsed whole.
  if (source.size() > UINT32_MAX) return Error("Failed to parse source for language: " + std::string(language));

  // Everything the library makes for this parse joins one arena: the tree's
  // blocks stay linked to it, so the tree owns it.
  parse_limits::install_allocator();
  auto arena = std::make_unique<parse_heap::Arena>();
  parse_limits::ArenaScope scope(*arena);
  parse_limits::Guard guard(options.limits.value_or(parse_limits::for_source_size(source.size())));
  ParseCall call{*grammar, TSInput{&source, read_whole, TSInputEncodingUTF8, nullptr}, &options, &guard};
  if (!guard.run(run_parse, &call)) {
    // Stopped inside the library: its parser is dropped with every block it made.
    arena->release_all();
    return Error(parse_limits::describe(guard.stopped(), guard.limits()), ErrorKind::kOverBound);
  }
  if (call.incompatible) {
    ts_parser_delete(call.parser);
    return Error("Incompatible language version " + std::to_string(ts_language_abi_version(*grammar)) +
                 ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) +
                 ", maximum " + std::to_string(TREE_SITTER_LANGUAGE_VERSION));
  }
  if (call.tree == nullptr) {
    // A parse that stopped early leaves the parser holding its partial trees,
    // millions of blocks for a large file: they go with the arena at once,
    // which a cancelled call does not wait on as it would on freeing each.
    arena->release_all();
  } else {
    ts_parser_delete(call.parser);
  }
  if (call.tree == nullptr && options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
    return Error(std::string(kCancelledMessage));
  }
  if (call.tree == nullptr && guard.stopped() != parse_limits::Stop::kNone) {
    return Error(parse_limits::describe(guard.stopped(), guard.limits()), ErrorKind::kOverBound);
  }
  if (call.tree == nullptr) return Error("Failed to parse source for language: " + std::string(language));
  return Tree(call.tree, TreeDeleter{arena.release()});
}

void TreeDeleter::operator()(TSTree* tree) const {
  // Every block of the tree is its parse's, in its arena, and nothing else
  // refers to them: dropping the arena whole frees them many times faster than
  // ts_tree_delete, which visits every node (some 40 ms for a 9 MB file).
  if (arena == nullptr) {
    ts_tree_delete(tree);
    return;
  }
  arena->release_all();
  delete arena;
}

std::span<const std::string_view> chunk_node_types(std::string_view language) {
  const grammars::Grammar* grammar = grammars::find(language);
  if (grammar == nullptr) return {};
  return grammar->chunk_kind_names;
}

}  // namespace morvex::core::parser
