#include "core/chunk/grammars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json/reader.h"
#include "core/chunk/chunkless_kinds.h"

namespace morvex::core::grammars {
namespace {

struct Package {
  std::string name;
  std::string package;
  std::string src;
};

// chunk/grammars.json, the list the build compiles grammars from.
std::vector<Package> build_list() {
  std::ifstream in(std::string(MORVEX_SOURCE_DIR) + "/src/core/chunk/grammars.json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  static constexpr std::array<std::string_view, 3> kFields = {"name", "package", "src"};
  const json::StructSpec spec{.name = "Grammar", .fields = kFields, .required = 0b111, .array_min = 3};
  json::Reader reader(json);
  std::vector<Package> packages;
  Status read = reader.read_array([&]() -> Status {
    Package p;
    std::uint64_t seen = 0;
    Status s = reader.read_struct(
        spec,
        [&](std::size_t field) {
          return reader.read_string(field == 0 ? p.name : field == 1 ? p.package : p.src);
        },
        seen);
    packages.push_back(std::move(p));
    return s;
  });
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message());
  return packages;
}

// The build list, the grammars linked in and the language table name the same
// languages: a row without its grammar package, or a package no row uses, fails here.
TEST(Grammars, BuildListBindingsAndLanguageTableAgree) {
  const std::vector<Package> packages = build_list();
  ASSERT_FALSE(packages.empty());
  std::vector<std::string_view> listed;
  for (const Package& p : packages) {
    listed.push_back(p.name);
    // The package is named after its language, perhaps in a scope or with a hyphen ("tree-sitter-c-sharp").
    std::string unscoped = p.package.substr(p.package.find('/') + 1);
    std::erase(unscoped, '-');
    EXPECT_EQ(unscoped, "treesitter" + p.name);
  }
  const std::span<const std::string_view> linked = linked_names();
  EXPECT_EQ(listed, std::vector<std::string_view>(linked.begin(), linked.end()));

  ASSERT_EQ(languages::all().size(), packages.size());
  for (const languages::Language& language : languages::all()) {
    const Grammar* grammar = find(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
    EXPECT_EQ(grammar->language, &language);
    EXPECT_NE(grammar->ts_language, nullptr);
  }
}

// Every chunk kind of a row reaches at least one named symbol of its grammar.
TEST(Grammars, EveryChunkKindHasASymbol) {
  for (const languages::Language& language : languages::all()) {
    const Grammar* grammar = find(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
    for (const languages::ChunkKind& kind : language.chunk_kinds) {
      bool found = false;
      for (TSSymbol symbol = 0; symbol < grammar->chunk_type_by_symbol.size(); ++symbol) {
        if (grammar->chunk_type_by_symbol[symbol] == kind.type &&
            ts_language_symbol_type(grammar->ts_language, symbol) == TSSymbolTypeRegular &&
            kind.kind == ts_language_symbol_name(grammar->ts_language, symbol)) {
          found = true;
        }
      }
      EXPECT_TRUE(found) << language.name << ": " << kind.kind;
    }
  }
}

// Every unit kind and context statement of a row names a named node kind of
// its grammar, so that a misspelt row fails here rather than cutting nothing.
TEST(Grammars, EveryUnitKindHasASymbol) {
  for (const languages::Language& language : languages::all()) {
    const Grammar* grammar = find(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
    EXPECT_FALSE(language.units.empty()) << language.name;
    EXPECT_FALSE(language.line_comment.empty()) << language.name;
    for (const languages::UnitKind& unit : language.units) {
      const auto found = std::find(grammar->unit_by_symbol.begin(), grammar->unit_by_symbol.end(), &unit);
      EXPECT_NE(found, grammar->unit_by_symbol.end()) << language.name << ": " << unit.kind;
    }
    for (std::string_view kind : language.context_kinds) {
      EXPECT_NE(ts_language_symbol_for_name(grammar->ts_language, kind.data(), static_cast<std::uint32_t>(kind.size()),
                                            true),
                0)
          << language.name << ": " << kind;
    }
  }
}

// The table of kinds that cannot hold a chunk was worked out for the language
// table's own chunk kinds, and names only kinds the grammar has.
TEST(Grammars, ChunklessKindsFitTheLanguageTable) {
  for (const languages::Language& language : languages::all()) {
    const Grammar* grammar = find(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
    std::vector<std::string_view> kinds;
    for (const languages::ChunkKind& kind : language.chunk_kinds) kinds.push_back(kind.kind);
    const std::span<const std::string_view> assumed = chunkless_kinds::chunk_kinds_for(language.name);
    EXPECT_EQ(kinds, std::vector<std::string_view>(assumed.begin(), assumed.end())) << language.name;
    const std::span<const std::string_view> chunkless = chunkless_kinds::for_grammar(language.name);
    EXPECT_FALSE(chunkless.empty()) << language.name;
    for (std::string_view kind : chunkless) {
      EXPECT_NE(ts_language_symbol_for_name(grammar->ts_language, kind.data(), static_cast<std::uint32_t>(kind.size()),
                                            true),
                0)
          << language.name << ": " << kind;
    }
  }
}

}  // namespace
}  // namespace morvex::core::grammars
