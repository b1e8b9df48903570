#include "core/base/languages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvex::core::languages {
namespace {

// A name, alias or extension given twice would make one row unreachable.
TEST(Languages, NamesAliasesAndExtensionsSelectOneRowEach) {
  std::set<std::string_view> names;
  std::set<std::string_view> extensions;
  for (const Language& language : all()) {
    EXPECT_TRUE(names.insert(language.name).second) << language.name;
    for (std::string_view alias : language.aliases) EXPECT_TRUE(names.insert(alias).second) << alias;
    EXPECT_FALSE(language.extensions.empty()) << language.name;
    EXPECT_FALSE(language.chunk_kinds.empty()) << language.name;
    EXPECT_FALSE(language.import_starts.empty()) << language.name;
    for (std::string_view extension : language.extensions) {
      EXPECT_TRUE(extensions.insert(extension).second) << extension;
      EXPECT_EQ(for_extension(extension), &language) << extension;
      EXPECT_EQ(detect_language("dir/file." + std::string(extension)), language.name) << extension;
    }
    EXPECT_EQ(find(language.name), &language);
    for (std::string_view alias : language.aliases) EXPECT_EQ(find(alias), &language) << alias;
  }
  EXPECT_EQ(find("Python"), nullptr);
  EXPECT_EQ(find(""), nullptr);
  EXPECT_EQ(for_extension(""), nullptr);
}

// A kind listed twice in a row could give two types to one node.
TEST(Languages, EachKindOnceInItsRow) {
  for (const Language& language : all()) {
    std::set<std::string_view> kinds;
    for (const ChunkKind& kind : language.chunk_kinds) EXPECT_TRUE(kinds.insert(kind.kind).second) << kind.kind;
  }
}

}  // namespace
}  // namespace morvex::core::languages
