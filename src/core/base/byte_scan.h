// Scanning text eight bytes at a time. JSON escapes, the HTML and CSV escapes
// and the UTF-8 check look for a few byte values in long texts that mostly hold
// none; testing a whole 64-bit word at once keeps those scans far faster than
// one test per byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace morvex::core::byte_scan {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The eight bytes at `p`, in memory order from the low byte on little-endian machines.
inline std::uint64_t load_word(const void* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The high bit of each byte of `word` that is below `limit` (at most 0x80).
// Bytes above the lowest flagged one may be flagged falsely (a borrow), so only
// zero or nonzero counts, and the lowest flag marks the first such byte exactly.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// The same for the bytes equal to `c`.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return bytes_below(word ^ (kEveryByte * c), 1); }

// The bits set in `bits`. The common x86-64 target has no population count
// instruction, where std::popcount calls a library function; these few
// operations are faster than that call.
inline int count_ones(std::uint64_t bits) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * kEveryByte) >> 56);
#else
  return std::popcount(bits);
#endif
}

// Whether some byte of `word` is 0x80 or above (not ASCII).
constexpr bool has_high_byte(std::uint64_t word) { return (word & kHighBits) != 0; }

// The start of the first 8-byte word in [p, end) that may hold one of `cs`, or
// the start of the last, shorter piece; the caller goes on byte by byte there.
template <unsigned char... cs>
const char* skip_words_without(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t word = load_word(p);
    if ((bytes_equal(word, cs) | ...) != 0) break;
    p += 8;
  }
  return p;
}

}  // namespace morvex::core::byte_scan
