#include "core/chunk/grammars.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/chunk/chunkless_kinds.h"

// Each grammar package of chunk/grammars.json is compiled in and gives one of these.
extern "C" {
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_dart();
const TSLanguage* tree_sitter_elixir();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_lua();
const TSLanguage* tree_sitter_scala();
const TSLanguage* tree_sitter_swift();
}

namespace morvex::core::grammars {
namespace {

struct Binding {
  std::string_view name;
  const TSLanguage* (*ts_language)();
};

constexpr std::array<Binding, 18> kBindings{{
    {"go", tree_sitter_go},
    {"java", tree_sitter_java},
    {"javascript", tree_sitter_javascript},
    {"php", tree_sitter_php},
    {"python", tree_sitter_python},
    {"ruby", tree_sitter_ruby},
    {"rust", tree_sitter_rust},
    {"typescript", tree_sitter_typescript},
    {"bash", tree_sitter_bash},
    {"c", tree_sitter_c},
    {"cpp", tree_sitter_cpp},
    {"csharp", tree_sitter_c_sharp},
    {"dart", tree_sitter_dart},
    {"elixir", tree_sitter_elixir},
    {"kotlin", tree_sitter_kotlin},
    {"lua", tree_sitter_lua},
    {"scala", tree_sitter_scala},
    {"swift", tree_sitter_swift},
}};

constexpr std::array<std::string_view, kBindings.size()> kNames = [] {
  std::array<std::string_view, kBindings.size()> names{};
  for (std::size_t i = 0; i < kBindings.size(); ++i) names[i] = kBindings[i].name;
  return names;
}();

Grammar build(const languages::Language& language) {
  Grammar grammar;
  grammar.language = &language;
  for (const Binding& binding : kBindings) {
    if (binding.name == language.name) grammar.ts_language = binding.ts_language();
  }
  for (const languages::ChunkKind& kind : language.chunk_kinds) grammar.chunk_kind_names.push_back(kind.kind);
  if (grammar.ts_language == nullptr) return grammar;

  grammar.chunk_type_by_symbol.resize(ts_language_symbol_count(grammar.ts_language));
  for (TSSymbol symbol = 0; symbol < grammar.chunk_type_by_symbol.size(); ++symbol) {
    const char* name = ts_language_symbol_name(grammar.ts_language, symbol);
    if (name == nullptr) continue;
    for (const languages::ChunkKind& kind : language.chunk_kinds) {
      if (kind.kind == name) grammar.chunk_type_by_symbol[symbol] = kind.type;
    }
  }
  const std::size_t symbols = grammar.chunk_type_by_symbol.size();
  grammar.unit_by_symbol.assign(symbols, nullptr);
  grammar.context_by_symbol.assign(symbols, false);
  for (TSSymbol symbol = 0; symbol < symbols; ++symbol) {
    // Keywords share names with node kinds ("class"); only named nodes are units.
    if (ts_language_symbol_type(grammar.ts_language, symbol) != TSSymbolTypeRegular) continue;
    const std::string_view name = ts_language_symbol_name(grammar.ts_language, symbol);
    for (const languages::UnitKind& unit : language.units) {
      if (unit.kind == name) grammar.unit_by_symbol[symbol] = &unit;
    }
    for (std::string_view kind : language.context_kinds) {
      if (kind == name) grammar.context_by_symbol[symbol] = true;
    }
  }
  grammar.entered_by_symbol = std::make_unique<bool[]>(symbols);
  std::fill_n(grammar.entered_by_symbol.get(), symbols, true);
  for (std::string_view kind : chunkless_kinds::for_grammar(language.name)) {
    const TSSymbol symbol = ts_language_symbol_for_name(grammar.ts_language, kind.data(),
                                                        static_cast<std::uint32_t>(kind.size()), true);
    if (symbol != 0 && symbol < symbols) grammar.entered_by_symbol[symbol] = false;
  }
  return grammar;
}

// One entry per row of the language table, in its order.
const std::vector<Grammar>& all_grammars() {
  static const std::vector<Grammar> grammars = [] {
    std::vector<Grammar> built;
    for (const languages::Language& language : languages::all()) built.push_back(build(language));
    return built;
  }();
  return grammars;
}

}  // namespace

const Grammar* find(std::string_view name) {
  const languages::Language* language = languages::find(name);
  if (language == nullptr) return nullptr;
  const Grammar& grammar = all_grammars()[static_cast<std::size_t>(language - languages::all().data())];
  return grammar.ts_language == nullptr ? nullptr : &grammar;
}

std::span<const std::string_view> linked_names() { return kNames; }

}  // namespace morvex::core::grammars
