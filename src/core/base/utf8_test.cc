#include "core/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core::utf8 {
namespace {

TEST(Utf8, Validity) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, long enough to take the sixteen-byte path", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBF" "bom", true},
      {std::string("nul\0inside", 10), true},
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xED\x9F\xBF", true},              // U+D7FF
      {"\x80", false},                     // lone continuation byte
      {"abc\xC3", false},                  // truncated at the end
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},         // overlong, four bytes
      {"\xED\xA0\x80", false},             // surrogate U+D800
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"0123456789abcdef0123456789\xE9t\xE9", false},  // Latin-1 after the fast path
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.text), c.valid) << c.text;
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(to_valid_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(to_valid_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // E2 82 is the start of a well-formed sequence cut short: one replacement.
  EXPECT_EQ(to_valid_lossy("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  // C0 can start nothing, and the 80 after it is a second fault.
  EXPECT_EQ(to_valid_lossy("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ToUtf16AcrossTheFastPathAndSurrogatePairs) {
  const struct {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"plain ascii, longer than one eight-byte word", u"plain ascii, longer than one eight-byte word"},
      {"0123456\xC3\xA9" "89abcdefgh", u"0123456\u00E9" "89abcdefgh"},  // two-byte form across a word edge
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D", u"\u201Cquoted\u201D"},
      {"x\xF0\x9F\x98\x80y", u"x\U0001F600y"},                          // a surrogate pair
      {std::string("nul\0inside", 10), std::u16string(u"nul\0inside", 10)},
  };
  for (const auto& c : cases) {
    std::u16string out = u"left over";
    ASSERT_TRUE(to_utf16(c.text, out)) << c.text;
    EXPECT_EQ(out, c.units) << c.text;
  }
  std::u16string out;
  for (std::string bad : {"abcdefgh\xFF", "\xC3", "\xED\xA0\x80", "0123456789abcdef\xC0\xAF"}) {
    EXPECT_FALSE(to_utf16(bad, out)) << bad;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n import x \r"), "import x");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80use a;\xE2\x80\xA8"), "use a;");  // NBSP, ideographic space, U+2028
  EXPECT_EQ(trim_white_space("\xC2\xA0"), "");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("x\xC3\xA9"), "x\xC3\xA9");
  // Invalid bytes are kept, never trimmed or split.
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("\x80\x80\x80\x80"), "\x80\x80\x80\x80");
}

}  // namespace
}  // namespace morvex::core::utf8
