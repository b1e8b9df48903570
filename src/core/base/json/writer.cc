#include "core/base/json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/buffer.h"
#include "core/base/byte_scan.h"
#include "core/base/text.h"

namespace morvex::core::json {
namespace {

// For each byte: 0 when it is copied as it is, else the letter of its short
// escape, or 'u' for a \u00xx escape.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// Flags (high bits) the bytes that need an escape: controls below 0x20, '"'
// and '\'. The lowest flag marks the first such byte exactly.
constexpr std::uint64_t escape_bytes(std::uint64_t word) {
  return byte_scan::bytes_below(word, 0x20) | byte_scan::bytes_equal(word, '"') | byte_scan::bytes_equal(word, '\\');
}

// The bytes each byte's escape adds to the byte itself: 5 for \u00xx, 1 for a
// short escape, 0 for a byte copied as it is.
constexpr std::array<std::uint8_t, 256> kExtra = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = kEscape[c] == 0 ? 0 : kEscape[c] == 'u' ? 5 : 1;
  return table;
}();

// Writes the escape of `c` at `w`; gives the end of what it wrote.
char* write_escape(char* w, unsigned char c) {
  const char escape = kEscape[c];
  w[0] = '\\';
  if (escape != 'u') {
    w[1] = escape;
    return w + 2;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  w[1] = 'u';
  w[2] = '0';
  w[3] = '0';
  w[4] = kHex[c >> 4];
  w[5] = kHex[c & 0xF];
  return w + 6;
}

// The first byte at or after `p` that needs an escape, or `end`.
const char* find_escape(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: '"', '\\', and the bytes at most 0x1F (unsigned).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, control_max), bytes);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), controls);
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t escapes = escape_bytes(byte_scan::load_word(p));
    if (escapes != 0) return p + std::countr_zero(escapes) / 8;
    p += 8;
  }
  while (p != end && kEscape[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

}  // namespace

std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size();
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time: one more byte for each escape, and four more for
  // each control byte without a short escape (\u00xx rather than \n).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  // The controls with a short escape: \b \t \n (8 to 10) and \f \r (12, 13).
  const __m128i eight = _mm_set1_epi8(8);
  const __m128i five = _mm_set1_epi8(5);
  const __m128i vertical_tab = _mm_set1_epi8('\v');
  // The masks of 64 bytes are counted at once.
  while (end - p >= 64) {
    std::uint64_t escapes = 0;
    std::uint64_t long_escapes = 0;
    for (int k = 0; k < 4; ++k, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, control_max), bytes);
      const __m128i escaped =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), controls);
      const __m128i from_eight = _mm_sub_epi8(bytes, eight);
      const __m128i short_controls = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, vertical_tab),
                                                      _mm_cmpeq_epi8(_mm_min_epu8(from_eight, five), from_eight));
      escapes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(escaped))} << (16 * k);
      long_escapes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_andnot_si128(short_controls, controls)))}
                      << (16 * k);
    }
    size += static_cast<std::size_t>(byte_scan::count_ones(escapes));
    if (long_escapes != 0) size += 4 * static_cast<std::size_t>(byte_scan::count_ones(long_escapes));
  }
#endif
  while (p != end) {
    // Eight plain bytes at a time; a word with an escape is counted byte by byte.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (escape_bytes(word) != 0) break;
      p += 8;
    }
    const char* stop = end - p >= 8 ? p + 8 : end;
    for (; p != stop; ++p) size += kExtra[static_cast<unsigned char>(*p)];
  }
  return size;
}

char* write_escaped(char* out, std::string_view text) {
  const char* run = text.data();
  const char* const end = run + text.size();
  while (true) {
    const char* p = find_escape(run, end);
    if (p != run) std::memcpy(out, run, static_cast<std::size_t>(p - run));
    out += p - run;
    if (p == end) return out;
    out = write_escape(out, static_cast<unsigned char>(*p));
    run = p + 1;
  }
}

void append_string(std::string& out, std::string_view text) {
  // The value is written through a pointer into room made for it up front: the
  // text, its quotes and an eighth more for escapes; the rare text that escapes
  // more makes more room as it goes. The room left over is cut off at the end.
  const std::size_t start = out.size();
  const auto make_room = [&out](std::size_t at, std::size_t bytes) {
    // Growing, the buffer at least doubles, and a large one gets huge pages.
    const std::size_t needed = at + bytes;
    if (needed > out.capacity()) reserve_output(out, std::max(needed, 2 * out.capacity()));
    out.resize(needed);
    return out.data() + at;
  };
  const char* run = text.data();
  const char* const end = run + text.size();
  char* w = make_room(start, text.size() + text.size() / 8 + 8);
  char* limit = out.data() + out.size();
  *w++ = '"';
  while (true) {
    const char* p = find_escape(run, end);
    const auto length = static_cast<std::size_t>(p - run);
    // The run, then at most one escape (six bytes) and the closing quote.
    if (static_cast<std::size_t>(limit - w) < length + 7) {
      const auto at = static_cast<std::size_t>(w - out.data());
      const auto left = static_cast<std::size_t>(end - run);
      w = make_room(at, left + left / 2 + 8);
      limit = out.data() + out.size();
    }
    std::memcpy(w, run, length);
    w += length;
    if (p == end) break;
    w = write_escape(w, static_cast<unsigned char>(*p));
    run = p + 1;
  }
  *w++ = '"';
  out.resize(static_cast<std::size_t>(w - out.data()));
}

Writer::Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// Writes what separates a value from what came before: nothing after a key,
// else a comma when the container already has an element, and in pretty form a
// new line indented to the container's depth.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  if (pretty_) newline_indent(has_elements_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_elements_.push_back(false);
}

void Writer::end_object() { close('}'); }

// An empty container stays on one line: "[]" and "{}" in both forms.
void Writer::close(char bracket) {
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (pretty_ && had_elements) newline_indent(has_elements_.size());
  out_.push_back(bracket);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_elements_.push_back(false);
}

void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void Writer::string(std::string_view value) {
  before_value();
  append_string(out_, value);
}

void Writer::escaped_string(std::string_view escaped) {
  before_value();
  out_.push_back('"');
  out_.append(escaped);
  out_.push_back('"');
}

void Writer::number(std::uint64_t value) {
  before_value();
  text::append_decimal(out_, value);
}

void Writer::null() {
  before_value();
  out_.append("null");
}

}  // namespace morvex::core::json
