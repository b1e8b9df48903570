/*
 * Exercises the JSON writer and reader down to the exact bytes they give. Writer tests compare the
 * output with literals and with a slow reference; reader tests run a call on a text and compare
 * the decoded value or the complete error message, position included. Where a value is accepted,
 * expect_end then shows that it was consumed to its last byte. Very deep or long inputs stand in
 * where depth or length changes what the reader does.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/json/reader.h"
#include "core/base/json/writer.h"

namespace morvex::core::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_string(out, "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / é ✓");
  // Two literals joined: in a raw one \x7f would be four characters, so an ordinary one carries
  // the rest, closing quote included.
  EXPECT_EQ(out, R"("q\" b\\ \b\t\n\f\r \u0001\u001f)" "\x7f / é ✓\"");
}

// The fast path scans words of eight bytes; a byte-at-a-time reference must
// agree on texts of every length with escapes at every offset.
TEST(JsonWriter, EscapingAgreesWithAByteAtATimeReference) {
  const auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      static constexpr char kHex[] = "0123456789abcdef";
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += ch;
          }
      }
    }
    return out + "\"";
  };
  // Holds bytes on both sides of the limits: 0x1f and 0x20, 0x7f and 0x80, and '!' (0x21) just
  // before '"' (0x22). The bytes from 0x80 up rarely form UTF-8 here, and the writer must still
  // copy them unchanged.
  const char alphabet[] = {'a', ' ', '"', '\\', '\n', '\x01', '\x1f', '\x20', '\x7f', '\x80', '\xff', '\xe9', '/', '!',
                           '\t', '\r', '\b', '\f'};
  // The fixed seed gives the same texts on each run, so the round number printed on failure is
  // enough to find a text again.
  std::uint64_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    std::string text(static_cast<std::size_t>(state >> 56), 'x');  // up to 255 bytes: every path of the counting
    for (char& c : text) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The low bits of such a generator repeat after short periods, so the index is taken from
      // higher ones.
      c = alphabet[(state >> 33) % sizeof alphabet];
    }
    // What the string already holds must survive, since append_string adds to its end.
    std::string out = "prefix";
    append_string(out, text);
    ASSERT_EQ(out, "prefix" + reference(text)) << round;
    // escaped_size leaves out the two quotation marks, hence the 2.
    ASSERT_EQ(escaped_size(text) + 2, reference(text).size()) << round;
    // Written into room of exactly that size, guarded on both sides.
    std::string room(escaped_size(text) + 2, '#');
    // The room has one # before and one after the escaped bytes. The returned pointer must be just
    // past the last byte written, which is where the closing # stands.
    ASSERT_EQ(write_escaped(room.data() + 1, text), room.data() + room.size() - 1) << round;
    ASSERT_EQ(room.substr(1, room.size() - 2), reference(text).substr(1, room.size() - 2)) << round;
    ASSERT_EQ(room.front(), '#');
    ASSERT_EQ(room.back(), '#');
  }
}

TEST(JsonWriter, WritesCompactAndPrettyForms) {
  const auto write = [](Writer::Style style) {
    std::string out;
    Writer w(out, style);
    w.begin_object();
    w.member("a", std::uint64_t{1});
    w.key("b");
    w.begin_array();
    w.string("x");
    w.null();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("c");
    w.begin_array();
    w.end_array();
    w.end_object();
    return out;
  };
  EXPECT_EQ(write(Writer::Style::Compact), R"({"a":1,"b":["x",null,{}],"c":[]})");
  // Pretty puts each member and element on its own line, two spaces deeper per level, while empty
  // containers stay closed on one line.
  EXPECT_EQ(write(Writer::Style::Pretty),
            "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    null,\n    {}\n  ],\n  \"c\": []\n}");
}

TEST(JsonReader, DecodesStringEscapesAndUtf8) {
  const std::string text = R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")";
  Reader reader(text);
  std::string out;
  ASSERT_TRUE(reader.read_string(out).ok());
  EXPECT_EQ(out, "a\"\\/\b\f\n\r\té\xF0\x9F\x98\x80é");
  EXPECT_TRUE(reader.expect_end().ok());
}

TEST(JsonReader, RejectsMalformedStrings) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The column is that of the byte that settles the fault: the x of \x, the g among the hex
  // digits, the last digit of a lone surrogate. Bad UTF-8 is reported at the first byte of its
  // sequence.
  const Case cases[] = {
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},  // an encoded surrogate
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},      // an overlong slash
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    std::string out;
    const Status s = reader.read_string(out);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message(), c.message) << c.text;
  }
}

TEST(JsonReader, SkipsAnyWellFormedValueWhateverItsDepthOrNumbers) {
  // A million nested arrays would exhaust the stack of a reader that called itself for each level.
  // The second text also has a number far beyond the range of a double, which passes because only
  // its form is checked.
  const std::size_t depth = 1000000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const std::string cases[] = {
      deep,
      R"({"a":[1,-0,0.5e-7,123456789012345678901234567890e999,true,false,null,"s",{},[]],"b":{"c":{}}})",
  };
  for (const std::string& text : cases) {
    Reader reader(text);
    ASSERT_TRUE(reader.skip_value().ok()) << text.substr(0, 40);
    EXPECT_TRUE(reader.expect_end().ok());
  }
  struct Bad {
    std::string text;
    const char* message;
  };
  // tru ends too early while nul! has a wrong fourth letter, so their messages differ. In 01 the
  // digit after the zero is at fault. The last text starts with a UTF-8 byte order mark, which is
  // not skipped as space.
  const Bad bad[] = {
      {std::string(depth, '['), "EOF while parsing a value at line 1 column 1000000"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  for (const Bad& b : bad) {
    Reader reader(b.text);
    Status s = reader.skip_value();
    // A text counts as refused whichever call fails; expect_end is asked only when the value
    // itself was accepted.
    if (s.ok()) s = reader.expect_end();
    ASSERT_FALSE(s.ok()) << b.text.substr(0, 40);
    EXPECT_EQ(s.error().message(), b.message) << b.text.substr(0, 40);
  }
}

TEST(JsonReader, VariantMessagesListTheNamesAsTheyAre) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  EXPECT_EQ(Reader::unknown_variant_message("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(Reader::unknown_variant_message("x", two), "unknown variant `x`, expected `a` or `b`");
  // A long value is named by its first KiB and its length.
  const std::string long_name(5000, 'x');
  EXPECT_EQ(Reader::unknown_variant_message(long_name, one),
            "unknown variant `" + long_name.substr(0, 1024) + "\u2026 (5000 bytes)`, expected `a`");
}

TEST(JsonReader, ALongNumberOrStringIsNamedByItsFirstKibibyte) {
  const std::string digits(3000, '7');
  const std::string cut = digits.substr(0, 1024) + "\u2026 (3000 bytes)";
  // With .5 the text is 3002 bytes long, though its first 1024 are the same digits. The string's
  // length is counted without its quotation marks, so it is 3000 again. The position is the start
  // of the value, column 1.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {digits, "invalid value: integer `" + cut + "`, expected u32 at line 1 column 1"},
      {digits + ".5", "invalid type: floating point `" + digits.substr(0, 1024) + "\u2026 (3002 bytes)`, expected u32 at line 1 column 1"},
      {"\"" + digits + "\"", "invalid type: string \"" + cut + "\", expected u32 at line 1 column 1"},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    std::uint32_t value = 0;
    Status s = reader.read_u32(value);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.message);
  }
}

}  // namespace
}  // namespace morvex::core::json
