// Wildcard patterns for the per-file include and exclude lists. A pattern is
// compiled once and then matched against whole relative path texts:
//   "?"      any one character, "/" included
//   "*"      any run of characters, "/" included (so "*.rs" matches "src/lib.rs")
//   "**"     only as a whole path component: "**/" matches any number of
//            directories including none, a final "/**" everything below
//   "[abc]", "[a-z]", "[!abc]"  character classes
// Every other character, backslash and braces included, matches itself.
// Matching is case-sensitive and anchored at both ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/walk/wildcard.h"

namespace morvex::core::glob {

class Pattern {
 public:
  // None when `text` does not compile: more than two stars in a row, "**" not
  // alone in its component, an unclosed "[" or a reversed range such as "[z-a]".
  static std::optional<Pattern> compile(std::string_view text);

  // Whether the pattern matches the whole of `text` (UTF-8).
  bool matches(std::string_view text) const;

 private:
  // "*" and a final "**" are both AnyRun: "/" is a character like any other.
  using Kind = wildcard::Kind;
  using Token = wildcard::Token;
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
    bool contains(char32_t c) const;
  };

  Pattern() = default;

  std::vector<Token> tokens_;
  std::string literals_;
  std::vector<CharClass> classes_;
};

// Compiles each text of `texts`, silently dropping those that do not compile.
std::vector<Pattern> compile_all(const std::vector<std::string>& texts);

// Whether any of `patterns` matches the whole of `text`.
bool matches_any(const std::vector<Pattern>& patterns, std::string_view text);

}  // namespace morvex::core::glob
