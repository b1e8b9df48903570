#include "core/chunk/parser.h"

#include <array>
#include <string>

extern "C" {
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_typescript();
}

namespace morvex::core::parser {
namespace {

struct Grammar {
  std::string_view name;
  const TSLanguage* (*language)();
};

constexpr std::array<Grammar, 10> kGrammars{{
    {"go", tree_sitter_go},
    {"java", tree_sitter_java},
    {"rust", tree_sitter_rust},
    {"ruby", tree_sitter_ruby},
    {"python", tree_sitter_python},
    {"php", tree_sitter_php},
    {"typescript", tree_sitter_typescript},
    {"tsx", tree_sitter_typescript},
    {"javascript", tree_sitter_javascript},
    {"jsx", tree_sitter_javascript},
}};

constexpr std::array<std::string_view, 2> kGoKinds{"function_declaration", "method_declaration"};
constexpr std::array<std::string_view, 2> kJavaKinds{"method_declaration", "class_declaration"};
constexpr std::array<std::string_view, 2> kRustKinds{"function_item", "impl_item"};
constexpr std::array<std::string_view, 2> kRubyKinds{"method", "class"};
constexpr std::array<std::string_view, 2> kPythonKinds{"function_definition", "class_definition"};
constexpr std::array<std::string_view, 2> kPhpKinds{"function_definition", "class_declaration"};
constexpr std::array<std::string_view, 5> kScriptKinds{"function_declaration", "method_definition",
                                                       "class_declaration", "arrow_function",
                                                       "export_statement"};

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

}  // namespace

Result<const TSLanguage*> get_language(std::string_view language) {
  for (const Grammar& grammar : kGrammars) {
    if (grammar.name == language) return grammar.language();
  }
  return Error("Unsupported language: " + std::string(language));
}

Result<Tree> parse_source(std::string_view source, std::string_view language) {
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
  TSTree* tree = ts_parser_parse_string_encoding(parser.get(), nullptr, source.data(),
                                                 static_cast<uint32_t>(source.size()), TSInputEncodingUTF8);
  if (tree == nullptr) return Error("Failed to parse source for language: " + std::string(language));
  return Tree(tree);
}

std::span<const std::string_view> chunk_node_types(std::string_view language) {
  if (language == "go") return kGoKinds;
  if (language == "java") return kJavaKinds;
  if (language == "rust") return kRustKinds;
  if (language == "ruby") return kRubyKinds;
  if (language == "python") return kPythonKinds;
  if (language == "php") return kPhpKinds;
  if (language == "typescript" || language == "javascript" || language == "tsx" || language == "jsx") {
    return kScriptKinds;
  }
  return {};
}

}  // namespace morvex::core::parser
