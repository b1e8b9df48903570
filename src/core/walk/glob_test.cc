#include "core/walk/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core::glob {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobTest, MatchesWholeTextsAsDocumented) {
  const Case cases[] = {
      // "*" crosses "/".
      {"*.rs", "lib.rs", true},
      {"*.rs", "src/lib.rs", true},
      {"src/*", "src/a/b.rs", true},
      {"src/*.rs", "lib/src/a.rs", false},
      {"*", "", true},
      // Anchored at both ends.
      {"lib.rs", "src/lib.rs", false},
      {"src", "src/lib.rs", false},
      {"a.py", "a.pyc", false},
      // "**" as a whole component.
      {"**/test_*.py", "test_a.py", true},
      {"**/test_*.py", "a/b/test_a.py", true},
      {"**/test_*.py", "a/b/xtest_a.py", false},
      {"src/**", "src/a.rs", true},
      {"src/**", "src/x/y.go", true},
      {"src/**", "lib/a.rs", false},
      {"src/**", "src", false},
      {"a/**/b.go", "a/b.go", true},
      {"a/**/b.go", "a/x/y/b.go", true},
      {"a/**/b.go", "ab.go", false},
      {"**", "any/thing/at.all", true},
      // "?" is one character, "/" and multi-byte characters included.
      {"a?c", "abc", true},
      {"a?c", "a/c", true},
      {"a?c", "a\xC3\xA9" "c", true},
      {"a?c", "ac", false},
      {"a??c", "a\xC3\xA9" "c", false},
      // Classes, by character.
      {"[abc].rs", "b.rs", true},
      {"[abc].rs", "d.rs", false},
      {"[a-z].rs", "q.rs", true},
      {"[a-z].rs", "Q.rs", false},
      {"[!abc].rs", "d.rs", true},
      {"[!abc].rs", "a.rs", false},
      {"[]].rs", "].rs", true},
      {"[a-].rs", "-.rs", true},
      {"[\xC3\xA9].rs", "\xC3\xA9.rs", true},
      {"*[\xC2\xA9]", "\xC3\xA9", false},  // a run never ends inside a character
      // Everything else is literal, braces and backslashes included; case counts.
      {"{a,b}.rs", "{a,b}.rs", true},
      {"{a,b}.rs", "a.rs", false},
      {"\\*.rs", "\\x.rs", true},
      {"*.RS", "a.rs", false},
      // A leading "." needs no literal match.
      {"*.py", ".hidden.py", true},
      {"src/*", "src/.env", true},
      // "./" never matches a relative path text.
      {"./src/a.rs", "src/a.rs", false},
  };
  for (const Case& c : cases) {
    const auto pattern = Pattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " against " << c.text;
  }
}

TEST(GlobTest, RejectsPatternsThatDoNotCompile) {
  for (const char* text : {"***", "a/***/b", "a**", "**b", "a/**b/c", "[abc", "src/[", "[z-a]", "[!"}) {
    EXPECT_FALSE(Pattern::compile(text).has_value()) << text;
  }
  for (const char* text : {"", "**", "a/**", "**/a", "[]]", "[!]]", "x]"}) {
    EXPECT_TRUE(Pattern::compile(text).has_value()) << text;
  }
}

TEST(GlobTest, CompileAllDropsBadPatternsSilently) {
  const auto patterns = compile_all({"[", "*.py", "a**"});
  ASSERT_EQ(patterns.size(), 1u);
  EXPECT_TRUE(matches_any(patterns, "x/y.py"));
  EXPECT_FALSE(matches_any(patterns, "x/y.rs"));
  EXPECT_FALSE(matches_any({}, "x/y.py"));
}

TEST(GlobTest, LongTextsAndManyStarsStayFast) {
  // A backtracking matcher takes exponential time here.
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  const std::string text(5000, 'a');
  const auto compiled = Pattern::compile(pattern);
  ASSERT_TRUE(compiled.has_value());
  EXPECT_FALSE(compiled->matches(text));
  EXPECT_TRUE(compiled->matches(text + "b"));
}

}  // namespace
}  // namespace morvex::core::glob
