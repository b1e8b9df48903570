#include "core/chunk/unitless_kinds.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/base/languages.h"
#include "core/chunk/grammars.h"

namespace morvex::core::unitless_kinds {
namespace {

// A row of the table was worked out for its language's unit kinds and context
// statements as the language table has them now, and names only kinds of the
// grammar. (A language without a row is walked whole.)
TEST(UnitlessKinds, FitTheLanguageTable) {
  for (const languages::Language& language : languages::all()) {
    const std::span<const std::string_view> assumed = unit_kinds_for(language.name);
    if (assumed.empty()) continue;
    std::vector<std::string_view> kinds;
    for (const languages::UnitKind& unit : language.units) kinds.push_back(unit.kind);
    kinds.insert(kinds.end(), language.context_kinds.begin(), language.context_kinds.end());
    EXPECT_EQ(kinds, std::vector<std::string_view>(assumed.begin(), assumed.end())) << language.name;

    const grammars::Grammar* grammar = grammars::find(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
    for (std::string_view kind : for_grammar(language.name)) {
      EXPECT_NE(ts_language_symbol_for_name(grammar->ts_language, kind.data(), static_cast<std::uint32_t>(kind.size()),
                                            true),
                0)
          << language.name << ": " << kind;
    }
  }
}

}  // namespace
}  // namespace morvex::core::unitless_kinds
