// Skipping plain text eight bytes at a time (private to outputs/). The escapes
// of the HTML report and the quoting of CSV fields look for a handful of ASCII
// characters in long texts that mostly hold none; testing a whole 64-bit word
// at once keeps those scans far faster than one table lookup per byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace morvex::core::outputs {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Nonzero when some byte of `word` equals `c`. Only zero or nonzero counts: a
// borrow may set bits above a true match, never without one.
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kEveryByte * c);
  return (x - kEveryByte) & ~x & kHighBits;
}

// The start of the first 8-byte word in [p, end) that may hold one of `cs`, or
// the start of the last, shorter piece; the caller goes on byte by byte there.
template <unsigned char... cs>
const char* skip_words_without(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if ((has_byte(word, cs) | ...) != 0) break;
    p += 8;
  }
  return p;
}

}  // namespace morvex::core::outputs
