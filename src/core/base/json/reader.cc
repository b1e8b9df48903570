/*
 * Reads JSON straight from the text with one moving position, pos_, and builds no tree: callers
 * ask for the type they expect, and a call either consumes that value or returns an Error with
 * line and column. peek skips white space before each token and is the test that decides what
 * comes next. The string routines share skip_plain, step_over_unescaped and read_escape, and
 * differ in where the decoded bytes go. read_array and read_struct call back for each element or
 * member, and the callback must consume exactly one value. Keys and variant names share the buffer
 * key_.
 */
#include "core/base/json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/byte_scan.h"
#include "core/base/echo.h"
#include "core/base/json/writer.h"
#include "core/base/utf8.h"

namespace morvex::core::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a string body copies as they are: printable ASCII except '"' and '\'.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> table{};
  // DEL (0x7f) counts as plain. Bytes from 0x80 up stay false, so that each multi-byte sequence
  // stops the scan and gets decoded and checked.
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

// Whether none of the eight bytes of `word` stops a run of plain bytes: no '"',
// no '\\', no control character and no byte of a multi-byte sequence.
constexpr bool plain_word(std::uint64_t word) {
  namespace bs = byte_scan;
  return (bs::bytes_equal(word, '"') | bs::bytes_equal(word, '\\') | bs::bytes_below(word, 0x20) |
          (word & bs::kHighBits)) == 0;
}

// The first byte at or after `p` that is not plain.
const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: a signed comparison below 0x20 flags the controls
  // and every byte from 0x80 up alike.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Blocks are loaded only while sixteen bytes remain, so no load reaches past the end; the loops
  // after this one take the rest.
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                       _mm_cmplt_epi8(bytes, space));
    const int mask = _mm_movemask_epi8(stops);
    // Bit i of the mask stands for byte i, so the count of trailing zeros is the distance to the
    // first stop: a mask of binary 101000 gives p + 3.
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8 && plain_word(byte_scan::load_word(p))) p += 8;
  while (p != end && kPlain[*p]) ++p;
  // May equal `end`, so callers compare before they read the byte.
  return p;
}

// Bytes from `p` (just past an opening quote) to the closing quote, or to the
// end: an upper bound of the value's length, since no escape is shorter than
// what it stands for.
std::size_t raw_string_extent(const unsigned char* p, const unsigned char* end) {
  namespace bs = byte_scan;
  const unsigned char* q = p;
  while (true) {
    while (end - q >= 8) {
      const std::uint64_t word = bs::load_word(q);
      // The word tells only that a quote or backslash is somewhere in it; the byte loop that
      // follows finds which one and where.
      if ((bs::bytes_equal(word, '"') | bs::bytes_equal(word, '\\')) != 0) break;
      q += 8;
    }
    while (q != end && *q != '"' && *q != '\\') ++q;
    if (q == end || *q == '"') return static_cast<std::size_t>(q - p);
    q += end - q >= 2 ? 2 : 1;  // an escape: its second byte never closes the string
  }
}

// Gives -1 for a byte that is no hex digit, which lets read_escape report that very byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the UTF-8 form of `cp` (U+0080 to U+10FFFF, no surrogate) at `out`;
// gives its length.
std::size_t encode_utf8(char32_t cp, char* out) {
  // U+00E9 shows the split: its top bits are 3, giving C3, and its low six bits are 0x29, giving
  // A9.
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  // Four bytes from U+10000 up: U+1F600 becomes F0 9F 98 80.
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::string quoted_name(std::string_view prefix, std::string_view name) {
  std::string message(prefix);
  message.append(" `").append(name).append("`");
  return message;
}

}  // namespace

// Finds the line by counting newlines from the start of the text, a cost paid only when there is
// an error. Columns are bytes, not characters. In "{} x" offset 3 is column 4, while the unclosed
// string "abc, 4 bytes long, fails at offset 4 and is also given column 4, that of its last byte.
Error Reader::error_at(std::size_t offset, std::string_view description) const {
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = first_line_;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') ++line, line_start = i + 1;
  }
  // Columns count from 1 at a byte of the text; at the end of the text the
  // column is that of the last byte read (0 on an empty line).
  const std::size_t column = offset - line_start + (offset < text_.size() ? 1 : 0);
  std::string message(description);
  message.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return Error(std::move(message));
}

// Moves pos_ over white space but not over the byte it returns, so calling it twice is harmless.
// The cast to unsigned keeps a byte 0xFF (255) apart from the -1 that marks the end. The methods
// that work on pos_ directly, such as parse_string and scan_number, rely on a peek just before
// them.
int Reader::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

Status Reader::expect_end() {
  if (peek() >= 0) return error_here("trailing characters");
  return ok_status();
}

// Expects pos_ at the opening quote. With a null `out` the string is checked but not kept, as
// skip_value needs. The value is appended, so callers who want it alone clear first. pos_ moves
// only on success; on failure `out` may hold part of the value.
Status Reader::parse_string(std::string* out) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* p = begin + pos_ + 1;  // past the quote
  const auto* end = begin + text_.size();
  const auto offset_of = [&](const unsigned char* q) { return static_cast<std::size_t>(q - begin); };
  // One allocation for the value, not one per doubling of a growing string.
  if (out) out->reserve(out->size() + raw_string_extent(p, end));
  // `run` is the start of bytes that are checked but not yet copied. For a\nb, the a is appended
  // at the backslash, then the decoded newline, and `run` restarts at the b, which is appended at
  // the closing quote.
  const unsigned char* run = p;
  const auto flush = [&](const unsigned char* q) {
    if (out) out->append(reinterpret_cast<const char*>(run), q - run);
  };
  while (true) {
    p = skip_plain(p, end);
    if (p == end) return error_at(text_.size(), "EOF while parsing a string");
    const unsigned char c = *p;
    if (c == '"') {
      flush(p);
      pos_ = offset_of(p) + 1;
      return ok_status();
    }
    if (c != '\\') {
      // A valid multi-byte sequence is only stepped over; it stays part of the run and is copied
      // with it.
      if (Status s = step_over_unescaped(p, end); !s.ok()) return s;
      continue;
    }
    // A backslash escape.
    flush(p);
    std::uint32_t cp = 0;
    if (Status s = read_escape(p, end, cp); !s.ok()) return s;
    if (out) utf8::append(*out, cp);
    run = p;
  }
}

// Called at a byte that stopped skip_plain and is neither quote nor backslash, so below 0x80 only
// a control character is left. From 0x80 up a whole sequence must decode, or the error names its
// first byte.
Status Reader::step_over_unescaped(const unsigned char*& p, const unsigned char* end) const {
  const auto offset = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text_.data()));
  if (*p < 0x80) return error_at(offset, "control character (\\u0000-\\u001F) found while parsing a string");
  const utf8::Decoded sequence = utf8::decode(p, end);
  if (!sequence.valid) return error_at(offset, "invalid unicode code point");
  p += sequence.length;
  return ok_status();
}

// Takes `p` at the backslash. On success `p` is just past the escape, or past both halves of a
// surrogate pair, and `cp` is never a surrogate, so it can be encoded as UTF-8.
Status Reader::read_escape(const unsigned char*& p, const unsigned char* end, std::uint32_t& cp) const {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
  const auto offset_of = [&](const unsigned char* q) { return static_cast<std::size_t>(q - begin); };
  if (end - p < 2) return error_at(text_.size(), "EOF while parsing a string");
  switch (static_cast<char>(p[1])) {
    case '"': cp = '"'; break;
    case '\\': cp = '\\'; break;
    case '/': cp = '/'; break;
    case 'b': cp = '\b'; break;
    case 'f': cp = '\f'; break;
    case 'n': cp = '\n'; break;
    case 'r': cp = '\r'; break;
    case 't': cp = '\t'; break;
    case 'u': cp = 0; break;
    default: return error_at(offset_of(p + 1), "invalid escape");
  }
  if (cp != 0) {
    p += 2;
    return ok_status();
  }
  const auto read_hex4 = [&](const unsigned char* q, std::uint32_t& value) -> Status {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      // Tested before each digit, so a text that breaks off inside the escape is reported as
      // ended, not as holding a bad digit.
      if (q + i == end) return error_at(text_.size(), "EOF while parsing a string");
      const int h = hex_value(static_cast<char>(q[i]));
      if (h < 0) return error_at(offset_of(q + i), "invalid escape");
      value = value << 4 | static_cast<std::uint32_t>(h);
    }
    return ok_status();
  };
  if (Status s = read_hex4(p + 2, cp); !s.ok()) return s;
  p += 6;
  // `p` is already past the six bytes, so p - 1 is the last hex digit. A trailing half is refused
  // at once, because a valid one is consumed together with its leading half below.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at(offset_of(p - 1), "lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
      return error_at(offset_of(p - 1), "lone leading surrogate in hex escape");
    }
    std::uint32_t low = 0;
    if (Status s = read_hex4(p + 2, low); !s.ok()) return s;
    if (low < 0xDC00 || low > 0xDFFF) return error_at(offset_of(p + 5), "lone leading surrogate in hex escape");
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  return ok_status();
}

// Without escapes `out` points into the text itself, so it lasts no longer than that text. With
// escapes the value is built over the text when writable_ is set, and at `scratch` otherwise. No
// room is checked: scratch space must hold the value, which is never longer than its raw form. A
// string decoded in place has lost its written form, so it must not be parsed again.
Status Reader::parse_string_view(std::string_view& out, char*& scratch) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* p = begin + pos_ + 1;  // past the quote
  const auto* end = begin + text_.size();
  const auto offset_of = [&](const unsigned char* q) { return static_cast<std::size_t>(q - begin); };
  const unsigned char* run = p;
  // Null until the first escape: the value is then the text itself. After it,
  // the value is written at `value`: in scratch space, or over its own written
  // form, always behind what is still to be read.
  char* value = nullptr;
  char* written = nullptr;
  while (true) {
    p = skip_plain(p, end);
    if (p == end) return error_at(text_.size(), "EOF while parsing a string");
    const unsigned char c = *p;
    if (c == '"') {
      if (value == nullptr) {
        out = std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      } else {
        // memmove because source and target overlap when the value is written over its own text.
        std::memmove(written, run, static_cast<std::size_t>(p - run));
        written += p - run;
        out = std::string_view(value, static_cast<std::size_t>(written - value));
        // The next value starts behind this one, so views given out earlier stay intact. In place
        // there is nothing to move on.
        if (writable_ == nullptr) scratch = written;
      }
      pos_ = offset_of(p) + 1;
      return ok_status();
    }
    if (c != '\\') {
      if (Status s = step_over_unescaped(p, end); !s.ok()) return s;
      continue;
    }
    // A backslash escape: what came before it is copied to where the value goes.
    if (value == nullptr) value = written = writable_ != nullptr ? writable_ + offset_of(run) : scratch;
    std::memmove(written, run, static_cast<std::size_t>(p - run));
    written += p - run;
    std::uint32_t cp = 0;
    if (Status s = read_escape(p, end, cp); !s.ok()) return s;
    if (cp < 0x80) {
      *written++ = static_cast<char>(cp);
    } else {
      written += encode_utf8(cp, written);
    }
    run = p;
  }
}

// An attempt that copies the written form without decoding it. It appends and moves pos_ only
// after the closing quote is found, so on false both are as before and the caller can start over
// from the same quote.
bool Reader::copy_written_string(std::string& out) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* const end = begin + text_.size();
  const auto* const run = begin + pos_ + 1;  // past the quote
  const auto* p = run;
  while (true) {
    p = skip_plain(p, end);
    if (p == end) return false;
    const unsigned char c = *p;
    if (c == '"') break;
    if (c >= 0x80) {
      const utf8::Decoded sequence = utf8::decode(p, end);
      if (!sequence.valid) return false;
      p += sequence.length;
      continue;
    }
    if (c != '\\' || end - p < 2) return false;  // a control character, or a backslash at the end
    // The escapes the writer writes itself stay as they are; a solidus or a
    // \u escape is written otherwise.
    switch (p[1]) {
      case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': p += 2; continue;
      default: return false;
    }
  }
  out.append(reinterpret_cast<const char*>(run), p - run);
  pos_ = static_cast<std::size_t>(p - begin) + 1;
  return true;
}

Status Reader::read_string_escaped(std::string& out) {
  if (peek() != '"') return invalid_type("a string");
  if (copy_written_string(out)) return ok_status();
  // Anything else (solidus and \u escapes, or a fault to report) goes the long way.
  std::string value;
  if (Status s = parse_string(&value); !s.ok()) return s;
  // `out` may already hold text, so the opening quote to be dropped is at this index, not at 0.
  const std::size_t from = out.size();
  append_string(out, value);
  // append_string quotes the value: drop the quotation marks.
  out.erase(from, 1);
  out.pop_back();
  return ok_status();
}

// Checks the form of a number and gives its end, leaving pos_ for the caller to move. What follows
// the number is not looked at. A fraction or exponent clears `integer` even for a whole value, so
// 512.0 and 1e3 are refused as integers later.
Status Reader::scan_number(std::size_t& end, bool& integer) const {
  std::size_t i = pos_;
  integer = true;
  if (i < text_.size() && text_[i] == '-') ++i;
  if (i >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
  if (text_[i] == '0') {
    ++i;
    // A leading zero must stand alone: in 01 the error falls on the 1, column 2.
    if (i < text_.size() && is_digit(text_[i])) return error_at(i, "invalid number");
  } else if (is_digit(text_[i])) {
    while (i < text_.size() && is_digit(text_[i])) ++i;
  } else {
    return error_at(i, "invalid number");
  }
  if (i < text_.size() && text_[i] == '.') {
    integer = false;
    ++i;
    if (i >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
    if (!is_digit(text_[i])) return error_at(i, "invalid number");
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    integer = false;
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
    if (!is_digit(text_[i])) return error_at(i, "invalid number");
    while (i < text_.size() && is_digit(text_[i])) ++i;
  }
  end = i;
  return ok_status();
}

Status Reader::skip_literal(std::string_view literal) {
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (pos_ + i >= text_.size()) return error_at(text_.size(), "EOF while parsing a value");
    if (text_[pos_ + i] != literal[i]) return error_at(pos_ + i, "expected ident");
  }
  // Reached only when the whole word matched, so a failed call leaves pos_ at its first letter.
  pos_ += literal.size();
  return ok_status();
}

// Names the value at pos_ for a type error and leaves pos_ at its start, so that the message
// points there. If the value is itself malformed, that fault is returned instead. Objects and
// arrays are named from their opening bracket alone, without reading their content.
Result<std::string> Reader::describe_value() {
  const int c = peek();
  if (c < 0) return error_here("EOF while parsing a value");
  switch (c) {
    case '{': return std::string("map");
    case '[': return std::string("sequence");
    case 'n':
    case 't':
    case 'f': {
      const std::string_view literal = c == 'n' ? "null" : c == 't' ? "true" : "false";
      const std::size_t start = pos_;
      Status s = skip_literal(literal);
      // Put back before the status is looked at, so the position is the same whether or not the
      // literal was whole.
      pos_ = start;
      if (!s.ok()) return s.error();
      return c == 'n' ? std::string("null") : "boolean `" + std::string(literal) + "`";
    }
    case '"': {
      const std::size_t start = pos_;
      std::string value;
      if (Status s = parse_string(&value); !s.ok()) return s.error();
      pos_ = start;
      return "string \"" + echo(value) + "\"";
    }
    default: break;
  }
  if (c == '-' || is_digit(static_cast<char>(c))) {
    std::size_t end = 0;
    bool integer = false;
    if (Status s = scan_number(end, integer); !s.ok()) return s.error();
    const std::string_view literal = text_.substr(pos_, end - pos_);
    return std::string(integer ? "integer `" : "floating point `").append(echo(literal)).append("`");
  }
  return error_here("expected value");
}

Error Reader::invalid_type(std::string_view expected) {
  Result<std::string> what = describe_value();
  if (!what.ok()) return what.error();
  return error_here("invalid type: " + *what + ", expected " + std::string(expected));
}

Status Reader::read_string(std::string& out, std::string_view expected) {
  if (peek() != '"') return invalid_type(expected);
  // parse_string appends, so old content goes first. A value of another type has returned by now
  // and leaves `out` untouched.
  out.clear();
  return parse_string(&out);
}

Status Reader::read_string_view(std::string_view& out, char*& scratch, std::string_view expected) {
  if (peek() != '"') return invalid_type(expected);
  return parse_string_view(out, scratch);
}

Status Reader::read_optional_string(std::string& out, bool& present) {
  present = false;
  // On null `present` is false and `out` keeps what it held, so callers must look at `present`
  // first.
  if (consume_null()) return ok_status();
  if (Status s = read_string(out); !s.ok()) return s;
  present = true;
  return ok_status();
}

bool Reader::consume_null() {
  if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

// Sets `out` and pos_ only after all checks, so errors point at the number's first byte and the
// target keeps its old value, such as a default.
Status Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type) {
  const int c = peek();
  // At the end of the text c is -1 and comes here too; invalid_type then reports the end instead
  // of a type.
  if (c != '-' && !(c >= '0' && c <= '9')) return invalid_type(type);
  std::size_t end = 0;
  bool integer = false;
  if (Status s = scan_number(end, integer); !s.ok()) return s;
  const std::string_view literal = text_.substr(pos_, end - pos_);
  if (!integer) {
    return error_here("invalid type: floating point `" + echo(literal) + "`, expected " + std::string(type));
  }
  std::uint64_t value = 0;
  const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // Any minus sign is refused, -0 included. 18446744073709551616 does not fit 64 bits and fails in
  // from_chars, while 4294967296 parses and fails against the u32 maximum.
  if (literal[0] == '-' || parsed.ec != std::errc() || value > max) {
    return error_here("invalid value: integer `" + echo(literal) + "`, expected " + std::string(type));
  }
  out = value;
  pos_ = end;
  return ok_status();
}

Status Reader::read_u32(std::uint32_t& out) {
  std::uint64_t value = 0;
  if (Status s = read_unsigned(value, 0xFFFFFFFFu, "u32"); !s.ok()) return s;
  // The bound passed above makes this narrowing exact.
  out = static_cast<std::uint32_t>(value);
  return ok_status();
}

Status Reader::read_u64(std::uint64_t& out) { return read_unsigned(out, UINT64_MAX, "u64"); }

Status Reader::read_bool(bool& out) {
  const int c = peek();
  if (c != 't' && c != 'f') return invalid_type("a boolean");
  // The first letter only picks the word to expect; tru or fals still fails here, with `out`
  // unchanged.
  if (Status s = skip_literal(c == 't' ? "true" : "false"); !s.ok()) return s;
  out = c == 't';
  return ok_status();
}

// The callback is run once per element, with pos_ at the element's first byte, and never for an
// empty array. It must consume the element, since the next byte is taken to be a comma or the
// closing bracket.
Status Reader::read_array(const std::function<Status()>& read_element, std::string_view expected) {
  if (peek() != '[') return invalid_type(expected);
  ++pos_;
  if (peek() == ']') {
    ++pos_;
    return ok_status();
  }
  while (true) {
    if (peek() < 0) return error_here("EOF while parsing a list");
    if (Status s = read_element(); !s.ok()) return s;
    const int c = peek();
    if (c == ']') {
      ++pos_;
      return ok_status();
    }
    if (c < 0) return error_here("EOF while parsing a list");
    if (c != ',') return error_here("expected `,` or `]`");
    ++pos_;
    if (peek() == ']') return error_here("trailing comma");
  }
}

Status Reader::read_string_array(std::vector<std::string>& out) {
  // The list replaces the old content instead of adding to it, which matters for members that
  // start with defaults. After an error the elements read so far remain.
  out.clear();
  return read_array([&]() -> Status {
    std::string element;
    if (Status s = read_string(element); !s.ok()) return s;
    out.push_back(std::move(element));
    return ok_status();
  });
}

// Skips one value without recursion: `open` holds the brackets of the
// containers entered so far, so any depth costs one byte of memory per level.
Status Reader::skip_value() {
  // Takes [[],1] as follows: the outer bracket is pushed, the empty inner array closes at once
  // without a push, the comma leads to the value 1, and the last bracket empties `open`, which
  // ends the value.
  std::vector<char> open;
  enum class Next { Value, Key, AfterValue } next = Next::Value;
  while (true) {
    if (next == Next::Value) {
      const int c = peek();
      if (c < 0) return error_here("EOF while parsing a value");
      if (c == '{' || c == '[') {
        ++pos_;
        const char close = c == '{' ? '}' : ']';
        if (peek() == close) {
          ++pos_;
          next = Next::AfterValue;
        } else {
          open.push_back(static_cast<char>(c));
          next = c == '{' ? Next::Key : Next::Value;
        }
        continue;
      }
      if (c == '"') {
        if (Status s = parse_string(nullptr); !s.ok()) return s;
      } else if (c == '-' || is_digit(static_cast<char>(c))) {
        std::size_t end = 0;
        bool integer = false;
        if (Status s = scan_number(end, integer); !s.ok()) return s;
        pos_ = end;
      } else if (c == 't' || c == 'f' || c == 'n') {
        const std::string_view literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
        if (Status s = skip_literal(literal); !s.ok()) return s;
      } else {
        return error_here("expected value");
      }
      next = Next::AfterValue;
    } else if (next == Next::Key) {
      const int c = peek();
      if (c < 0) return error_here("EOF while parsing an object");
      if (c != '"') return error_here("key must be a string");
      if (Status s = parse_string(nullptr); !s.ok()) return s;
      const int colon = peek();
      if (colon < 0) return error_here("EOF while parsing an object");
      if (colon != ':') return error_here("expected `:`");
      ++pos_;
      next = Next::Value;
    } else {
      // With no container open, the value just finished is the one to be skipped. This is the only
      // successful way out.
      if (open.empty()) return ok_status();
      const bool in_object = open.back() == '{';
      const int c = peek();
      if (c < 0) return error_here(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (c == ',') {
        ++pos_;
        const int after = peek();
        if (after == (in_object ? '}' : ']')) return error_here("trailing comma");
        next = in_object ? Next::Key : Next::Value;
      } else if (c == (in_object ? '}' : ']')) {
        ++pos_;
        // `next` stays AfterValue, because a closed container is itself a finished value of the
        // one around it.
        open.pop_back();
      } else {
        return error_here(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
  }
}

// Reads a record from an object or, unless `exact` is set, from an array by position. Bit i of
// `seen` tells that field i was given, so a record can have at most 64 fields. `required` is
// checked in the object form only; an array is held to array_min and array_max instead. Members
// read before an error keep their new values.
Status Reader::read_struct(const StructSpec& record, const std::function<Status(std::size_t)>& read_field,
                           std::uint64_t& seen) {
  seen = 0;
  // Made only for an error: most records read without one.
  const auto struct_name = [&] { return "struct " + std::string(record.name); };
  const auto length_error = [&](std::size_t length) {
    std::string expected = struct_name() + " with " + std::to_string(record.array_min) +
                           (record.array_min == 1 ? " element" : " elements");
    return error_here("invalid length " + std::to_string(length) + ", expected " + expected);
  };
  const int first = peek();
  if (first == '[' && !record.exact) {
    ++pos_;
    const std::size_t array_max = std::min(record.array_max, record.fields.size());
    std::size_t count = 0;
    if (peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        if (peek() < 0) return error_here("EOF while parsing a list");
        // Elements beyond the maximum are still parsed and counted, so a malformed one is reported
        // as such and the length error can give the true count.
        if (count < array_max) {
          if (Status s = read_field(count); !s.ok()) return s;
          seen |= std::uint64_t{1} << count;
        } else if (Status s = skip_value(); !s.ok()) {
          return s;
        }
        ++count;
        const int c = peek();
        if (c == ']') {
          ++pos_;
          break;
        }
        if (c < 0) return error_here("EOF while parsing a list");
        if (c != ',') return error_here("expected `,` or `]`");
        ++pos_;
        if (peek() == ']') return error_here("trailing comma");
      }
    }
    if (count > array_max) {
      return error_here("invalid length " + std::to_string(count) + ", expected " + struct_name() + " with at most " +
                        std::to_string(array_max) + " elements");
    }
    if (count < record.array_min) return length_error(count);
    return ok_status();
  }
  if (first != '{') return invalid_type(struct_name());
  ++pos_;
  int c = peek();
  if (c == '}') {
    ++pos_;
  } else {
    while (true) {
      if (c < 0) return error_here("EOF while parsing an object");
      if (c != '"') return error_here("key must be a string");
      // Kept because an unknown name is reported at its key, after pos_ has moved past the colon.
      const std::size_t key_at = pos_;
      key_.clear();
      if (Status s = parse_string(&key_); !s.ok()) return s;
      const int colon = peek();
      if (colon < 0) return error_here("EOF while parsing an object");
      if (colon != ':') return error_here("expected `:`");
      ++pos_;
      // The lookup finishes before read_field runs, because read_variant reuses key_ for the
      // value. From here on the field is known by its index, and messages take its name from the
      // table.
      std::size_t field = 0;
      while (field < record.fields.size() && record.fields[field] != key_) ++field;
      if (field == record.fields.size()) {
        if (record.exact) return error_at(key_at, quoted_name("unknown field", key_));
        if (Status s = skip_value(); !s.ok()) return s;
      } else {
        const std::uint64_t bit = std::uint64_t{1} << field;
        // Tested before the value is read, so a repeated member never overwrites the first one.
        if (seen & bit) return error_here(quoted_name("duplicate field", record.fields[field]));
        seen |= bit;
        if (Status s = read_field(field); !s.ok()) return s;
      }
      c = peek();
      if (c == '}') {
        ++pos_;
        break;
      }
      if (c < 0) return error_here("EOF while parsing an object");
      if (c != ',') return error_here("expected `,` or `}`");
      ++pos_;
      c = peek();
      if (c == '}') return error_here("trailing comma");
    }
  }
  for (std::size_t field = 0; field < record.fields.size(); ++field) {
    const std::uint64_t bit = std::uint64_t{1} << field;
    // pos_ - 1 is the closing brace. With required binary 101 and seen binary 001, field 2 is
    // reported; if several are missing, the first in table order is.
    if ((record.required & bit) && !(seen & bit)) return error_at(pos_ - 1, quoted_name("missing field", record.fields[field]));
  }
  return ok_status();
}

std::string Reader::unknown_variant_message(std::string_view value, std::span<const std::string_view> variants) {
  std::string message = quoted_name("unknown variant", echo(value)) + ", ";
  if (variants.empty()) return message + "there are no variants";
  if (variants.size() == 1) return message + quoted_name("expected", variants[0]);
  if (variants.size() == 2) {
    return message + quoted_name("expected", variants[0]) + quoted_name(" or", variants[1]);
  }
  message += "expected one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) message += ", ";
    message.append("`").append(variants[i]).append("`");
  }
  return message;
}

// On failure `index` equals the number of variants and must not be used. The string is consumed by
// then, so pos_ - 1 is its closing quote, where an unknown name is reported.
Status Reader::read_variant(std::span<const std::string_view> variants, std::size_t& index) {
  if (Status s = read_string(key_); !s.ok()) return s;
  for (index = 0; index < variants.size(); ++index) {
    if (variants[index] == key_) return ok_status();
  }
  return error_at(pos_ - 1, unknown_variant_message(key_, variants));
}

}  // namespace morvex::core::json
