#include "core/secrets/shape.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core::secrets {
namespace {

bool anywhere(std::string_view, std::size_t) { return true; }

TEST(Shape, MatchesAsPatternsDo) {
  struct Case {
    std::string_view shape;
    std::string_view text;
    std::size_t end;  // 0: no match
  };
  const Case cases[] = {
      {"ab[0-9]{3}", "ab123x", 5},
      {"ab[0-9]{3}", "ab12x", 0},
      {"[a-f0-9]{2,4}", "abcdef", 4},
      {"x(y|zz)+", "xyzzyq", 5},
      {"sk-[A-Za-z0-9_-]{4}T3", "sk-ab_T3", 0},        // the class takes "T3" and gives it back only if needed
      {"sk-[A-Za-z0-9_-]{2,6}T3", "sk-abT3cd", 7},
      {"(pat|sat)\\.[a-z]{2}", "sat.xy", 6},
      {"[\\w-]+\\.[0-9]{2}", "a-b_c.12", 8},
      {"A{3}[a-z]?", "AAAb", 4},
      {"(\\d-)?[a-z]{2}", "1-ab", 4},
      {"(\\d-)?[a-z]{2}", "ab", 2},
      {"[!-~]{3}", "a\"~", 3},
  };
  for (const Case& c : cases) {
    const Shape shape = compile_shape(c.shape);
    ASSERT_FALSE(shape.empty()) << c.shape;
    EXPECT_EQ(match_shape(shape, c.text, 0, anywhere), c.end) << c.shape << " on " << c.text;
  }
  // The boundary test takes part in the match: the longest match that ends well.
  const Shape hex = compile_shape("[a-f0-9]{2,8}");
  EXPECT_EQ(match_shape(hex, "abcdefaz", 0, token_ends), 0u);
  EXPECT_EQ(match_shape(hex, "abcdef;", 0, token_ends), 6u);
  EXPECT_EQ(match_shape(compile_shape("ab", true), "AB", 0, anywhere), 2u);
  EXPECT_EQ(match_shape(compile_shape("ab"), "AB", 0, anywhere), 0u);
}

TEST(Shape, IllFormedNotationNeverMatches) {
  for (std::string_view bad : {"[a-z", "a{3", "a{5,2}", "(ab", "ab)", "*a", "[z-a]", "a\\"}) {
    EXPECT_TRUE(compile_shape(bad).empty()) << bad;
  }
  EXPECT_EQ(match_shape({}, "abc", 0, token_ends), 0u);
}

}  // namespace
}  // namespace morvex::core::secrets
