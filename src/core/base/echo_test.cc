#include "core/base/echo.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core {
namespace {

TEST(EchoTest, ShortTextIsEchoedWholeAndLongTextKeepsItsFirstKibibyte) {
  const std::string kib(kEchoLimit, 'a');
  EXPECT_EQ(echo(""), "");
  EXPECT_EQ(echo("line\n \u00e9"), "line\n \u00e9");
  EXPECT_EQ(echo(kib), kib);
  EXPECT_EQ(echo(kib + "b"), kib + "\u2026 (1025 bytes)");
  EXPECT_EQ(echo(kib + std::string(500000, 'b')), kib + "\u2026 (501024 bytes)");
}

TEST(EchoTest, TheCutNeverSplitsACharacter) {
  // "€" is three bytes: it is kept whole when it ends by the limit, and left
  // out whole when it reaches across it.
  for (std::size_t before : {kEchoLimit - 3, kEchoLimit - 2, kEchoLimit - 1, kEchoLimit}) {
    const std::string text = std::string(before, 'a') + "\u20ac" + std::string(10, 'z');
    const std::string shown = echo(text);
    const std::string kept = before + 3 <= kEchoLimit ? text.substr(0, before + 3) : text.substr(0, before);
    EXPECT_EQ(shown, kept + "\u2026 (" + std::to_string(text.size()) + " bytes)") << before;
  }
  // Bytes that are not UTF-8 are cut at the limit.
  const std::string junk(2000, '\x80');
  EXPECT_EQ(echo(junk), junk.substr(0, kEchoLimit) + "\u2026 (2000 bytes)");
}

}  // namespace
}  // namespace morvex::core
