#include "core/base/token_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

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

// The rule counted one unit at a time, as plainly as it reads.
std::uint64_t unit_by_unit(std::string_view text) {
  const auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  const auto word_start = [&](unsigned char c) { return lower(c) || upper(c) || c == '_'; };
  const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto punct = [&](unsigned char c) { return c > ' ' && c < 0x80 && !word_start(c) && !digit(c); };
  const auto up = [](std::uint64_t n, std::uint64_t d) { return (n + d - 1) / d; };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::uint64_t tokens = 0;
  for (std::size_t i = 0, j = 0; i < text.size(); i = j) {
    const unsigned char c = p[i];
    j = i + 1;
    if (word_start(c)) {
      std::uint64_t pieces = 1;
      for (; j < text.size() && (word_start(p[j]) || digit(p[j])); ++j) {
        pieces += p[j] == '_' || (upper(p[j]) && lower(p[j - 1]));
      }
      tokens += std::max(pieces, up(j - i, 10));
    } else if (digit(c)) {
      while (j < text.size() && digit(p[j])) ++j;
      tokens += up(j - i, 3);
    } else if (space(c)) {
      while (j < text.size() && space(p[j])) ++j;
      if (j - i > 1 || c != ' ') tokens += 1 + (j - i) / 8;
    } else if (punct(c)) {
      while (j < text.size() && punct(p[j])) ++j;
      tokens += up(j - i, 3);
    } else {
      while (j < text.size() && (p[j] & 0xC0) == 0x80) ++j;
      ++tokens;
    }
  }
  return tokens;
}

TEST(TokenEstimateTest, CountsAsTheRuleUnitByUnitWhereverUnitsMeetTheBlocksItReads) {
  // Units of every kind and length, long ones across the 64-byte blocks the
  // count reads, and any bytes at all.
  const std::string_view kinds[] = {"abcdefgh", "ABCDEFGH", "aBcDeF", "0123456789", "___", "        ",
                                    "\t\n\r", "!{}();,.", "\x01\x7f\x0b", "\xc3\xa9\xe2\x82\xac", "\x80\xbf"};
  std::mt19937_64 random(19);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = random() % (round % 2 == 0 ? 300 : 40);
    while (text.size() < length) {
      if (round % 5 == 4) {
        text.push_back(static_cast<char>(random()));
        continue;
      }
      const std::string_view kind = kinds[random() % std::size(kinds)];
      const std::size_t run = random() % (round % 3 == 0 ? 90 : 6) + 1;
      for (std::size_t k = 0; k < run; ++k) text.push_back(kind[random() % kind.size()]);
    }
    ASSERT_EQ(estimate_tokens(text), unit_by_unit(text)) << round;
    // Given in pieces cut anywhere, the count is that of the whole.
    TokenCounter counter;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 100);
      counter.add(std::string_view(text).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(counter.finish(), unit_by_unit(text)) << round;
  }
}

}  // namespace
}  // namespace morvex::core::token_estimate
