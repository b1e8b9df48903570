#include "core/requests/token_estimate.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core::token_estimate {
namespace {

TEST(TokenEstimateTest, CountsTheUnitsOfTheRule) {
  struct Case {
    std::string text;
    std::uint64_t tokens;
  };
  const Case cases[] = {
      {"", 0},
      {"return", 1},
      {"getElementById", 4},                 // get Element By Id
      {"snake_case_name", 3},                // snake _case _name
      {"abcdefghijklmnopqrstuvwxy", 3},      // one piece, but a token per ten bytes
      {"x = 1;", 4},                         // x =  1 ;  (single spaces join what follows)
      {"1234567", 3},                        // digits in threes
      {"});", 1},                            // a punctuation run of up to three
      {"}));\n", 3},                         // two for the run, one for the line feed
      {"\n        return", 3},               // line feed and indentation: 1 + 9 / 8, then the word
      {"Grüße", 4},                          // Gr ü ß e: each non-ASCII character is a token
      {"😀\t", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate_tokens(c.text), c.tokens) << c.text;
}

TEST(TokenEstimateTest, GrowsWithTheTextAndNeverReadsPastIt) {
  std::string code;
  for (int i = 0; i < 1000; ++i) code += "  def f(self, x):\n    return x + 1\n";
  const std::uint64_t whole = estimate_tokens(code);
  EXPECT_GT(whole, 1000u * 10);
  EXPECT_LT(whole, code.size());
  // A cut in the middle of a multi-byte character stays inside the view.
  const std::string cut = std::string("ab") + std::string("\xC3", 1);
  EXPECT_EQ(estimate_tokens(cut), 2u);
}

}  // namespace
}  // namespace morvex::core::token_estimate
