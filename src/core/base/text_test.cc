/*
 * Pins the edge cases of line counting, path joining and decimal output, each from literal inputs
 * with no shared fixture.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

namespace morvex::core::text {
namespace {

TEST(Text, LineCountCountsFeedsAndAnUnfinishedLastLine) {
  const struct {
    // A carriage return alone ends no line: "\r" counts as one unfinished line, and "\r\n" counts
    // once, for its feed.
    std::string_view text;
    std::size_t lines;
  } cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}, {"\r", 1}};
  for (const auto& c : cases) EXPECT_EQ(line_count(c.text), c.lines) << c.text;
}

TEST(Text, JoinPathAddsOneSlashWhereNeeded) {
  EXPECT_EQ(join_path("a", "b"), "a/b");
  EXPECT_EQ(join_path("a/", "b"), "a/b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  EXPECT_EQ(join_path("", "b"), "b");
}

TEST(Text, AppendDecimalHoldsEvery64BitValue) {
  std::string out = "x";
  append_decimal(out, 0);
  append_decimal(out, 18446744073709551615u);
  EXPECT_EQ(out, "x018446744073709551615");
}

}  // namespace
}  // namespace morvex::core::text
