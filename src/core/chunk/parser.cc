#include "core/chunk/parser.h"

#include <array>
#include <string>

#include "core/base/progress.h"
#include "core/chunk/grammars.h"

namespace morvex::core::parser {
namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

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

// True stops the parse.
bool parse_stopped(TSParseState* state) {
  const auto* options = static_cast<const ParseOptions*>(state->payload);
  return options->cancel != nullptr && options->cancel->load(std::memory_order_relaxed);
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

  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), *grammar)) {
    return Error("Incompatible language version " + std::to_string(ts_language_abi_version(*grammar)) +
                 ". Expected minimum " + std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) +
                 ", maximum " + std::to_string(TREE_SITTER_LANGUAGE_VERSION));
  }
  // The runtime takes a 32-bit length; a longer text cannot be parsed whole.
  if (source.size() > UINT32_MAX) return Error("Failed to parse source for language: " + std::string(language));
  const TSInput input{&source, read_whole, TSInputEncodingUTF8, nullptr};
  const TSParseOptions parse_options{const_cast<ParseOptions*>(&options), parse_stopped};
  TSTree* tree = ts_parser_parse_with_options(parser.get(), nullptr, input, parse_options);
  if (tree == nullptr && options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
    return Error(std::string(kCancelledMessage));
  }
  if (tree == nullptr) return Error("Failed to parse source for language: " + std::string(language));
  return Tree(tree);
}

std::span<const std::string_view> chunk_node_types(std::string_view language) {
  const grammars::Grammar* grammar = grammars::find(language);
  if (grammar == nullptr) return {};
  return grammar->chunk_kind_names;
}

}  // namespace morvex::core::parser
