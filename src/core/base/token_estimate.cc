#include "core/base/token_estimate.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/byte_scan.h"

// The text is read 64 bytes at a time as bit masks, one per kind of byte, so
// that the count needs no branch per unit: every unit adds one token at its
// first byte, a word one per further piece, and the few long units their
// further tokens (every eighth byte of white space, every third digit or
// punctuation byte after the first three, a long word's shortfall against one
// per ten bytes). What a unit needs from the block before (was the byte before
// in a word, and so on) comes in with that block's masks.
namespace morvex::core::token_estimate {
namespace {

constexpr std::uint64_t kWordBytesPerToken = 10;

// The bytes of one block of 64, one bit each (bit k for the block's k-th byte).
struct Classes {
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
  std::uint64_t digit = 0;
  std::uint64_t underscore = 0;
  std::uint64_t space = 0;        // ' ', '\t', '\n', '\r'
  std::uint64_t plain_space = 0;  // ' '
  std::uint64_t control = 0;      // below 0x20
  std::uint64_t high = 0;         // 0x80 and above
  std::uint64_t continuation = 0; // 0x80 to 0xBF
};

#if defined(__SSE2__)
std::uint64_t bits(__m128i mask) { return static_cast<std::uint16_t>(_mm_movemask_epi8(mask)); }

void classify(const unsigned char* block, Classes& out) {
  out = Classes{};
  for (int k = 0; k < 4; ++k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const auto in = [&](char low, char high) {
      return _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(static_cast<char>(low - 1))),
                           _mm_cmplt_epi8(b, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    const auto is = [&](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
    const int shift = 16 * k;
    out.lower |= bits(in('a', 'z')) << shift;
    out.upper |= bits(in('A', 'Z')) << shift;
    out.digit |= bits(in('0', '9')) << shift;
    out.underscore |= bits(is('_')) << shift;
    const __m128i plain = is(' ');
    out.plain_space |= bits(plain) << shift;
    out.space |= bits(_mm_or_si128(_mm_or_si128(plain, is('\t')), _mm_or_si128(is('\n'), is('\r')))) << shift;
    out.control |= bits(in(0, 0x1F)) << shift;
    out.high |= bits(b) << shift;
    out.continuation |= bits(_mm_cmplt_epi8(b, _mm_set1_epi8(static_cast<char>(0xC0)))) << shift;
  }
}
#else
// Each byte's classes as bits 0 to 8, in the order of Classes' members.
constexpr std::array<std::uint16_t, 256> kClassBits = [] {
  std::array<std::uint16_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    std::uint16_t bits = 0;
    if (c >= 'a' && c <= 'z') bits |= 1 << 0;
    if (c >= 'A' && c <= 'Z') bits |= 1 << 1;
    if (c >= '0' && c <= '9') bits |= 1 << 2;
    if (c == '_') bits |= 1 << 3;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= 1 << 4;
    if (c == ' ') bits |= 1 << 5;
    if (c < 0x20) bits |= 1 << 6;
    if (c >= 0x80) bits |= 1 << 7;
    if (c >= 0x80 && c < 0xC0) bits |= 1 << 8;
    table[c] = bits;
  }
  return table;
}();

void classify(const unsigned char* block, Classes& out) {
  std::uint64_t masks[9] = {};
  for (int k = 0; k < 64; ++k) {
    const std::uint64_t bits = kClassBits[block[k]];
    for (int m = 0; m < 9; ++m) masks[m] |= ((bits >> m) & 1) << k;
  }
  out = Classes{masks[0], masks[1], masks[2], masks[3], masks[4], masks[5], masks[6], masks[7], masks[8]};
}
#endif

// `mask` moved k bytes on (1 <= k <= 63), the last k bits of the block before it coming in first.
std::uint64_t shifted(std::uint64_t mask, std::uint64_t before, int k) { return (mask << k) | (before >> (64 - k)); }

// The places at 0-based position first - 1, first - 1 + step, ... of each
// run of `mask`, given `run_first` (bits i whose bytes i - first + 1 .. i are
// all in `mask`) and `run_step` (the same for step + 1 bytes); `marked_before`
// holds the same places in the block before.
std::uint64_t every(std::uint64_t mask, std::uint64_t before, std::uint64_t marked_before, int first, int step,
                    std::uint64_t run_first, std::uint64_t run_step) {
  const std::uint64_t at_first = run_first & ~shifted(mask, before, first);
  std::uint64_t marked = at_first;
  if ((marked_before >> (64 - step)) == 0 && (run_step & ~at_first) == 0) return marked;
  while (true) {
    const std::uint64_t next = at_first | (shifted(marked, marked_before, step) & run_step);
    if (next == marked) return marked;
    marked = next;
  }
}

// Bits i whose bytes i - 1 .. i, i - 3 .. i and i - 7 .. i are in `mask`,
// the block before's `before` coming in first.
struct Runs {
  std::uint64_t two, four, eight;
  Runs(std::uint64_t mask, std::uint64_t before) {
    const std::uint64_t two_before = before & (before << 1);
    two = mask & shifted(mask, before, 1);
    const std::uint64_t four_before = two_before & (two_before << 2);
    four = two & shifted(two, two_before, 2);
    eight = four & shifted(four, four_before, 4);
  }
};

constexpr std::uint64_t below(int k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; }

// A word's tokens beyond one per piece: one per ten bytes, when that is more.
std::uint64_t word_extra(std::uint64_t length, std::uint64_t pieces) {
  const std::uint64_t by_length = (length + kWordBytesPerToken - 1) / kWordBytesPerToken;
  return by_length > pieces ? by_length - pieces : 0;
}

// Counts one block of 64 bytes (the bits of `valid`: all but in the last
// block), carrying what the next block needs in `state`.
inline void count_block(CountState& state, const unsigned char* block, std::uint64_t valid) {
  Classes c;
  classify(block, c);
  const std::uint64_t word_start = (c.lower | c.upper | c.underscore) & valid;
  const std::uint64_t word_byte = word_start | (c.digit & valid);
  const std::uint64_t space = c.space & valid;
  const std::uint64_t other = ((c.control & ~c.space) | c.high) & valid;
  const std::uint64_t punct = valid & ~(word_byte | space | other);
  // A word runs on from its first letter or underscore over letters, digits
  // and underscores: the carries of an addition fill each run of word bytes
  // from its first letter (or from its start, when a word runs on from the
  // block before) to its end.
  const std::uint64_t seeds = word_start | (word_byte & (state.word_before >> 63));
  const std::uint64_t word = (word_byte & ~(word_byte + seeds)) | seeds;
  const std::uint64_t digits = word_byte & ~word;  // runs of digits that no letter leads
  const std::uint64_t starts = (word_start & ~shifted(word, state.word_before, 1)) |
                               (digits & ~shifted(digits, state.digits_before, 1)) |
                               (space & ~shifted(space, state.space_before, 1)) |
                               (punct & ~shifted(punct, state.punct_before, 1)) |
                               (other & ~(c.continuation & shifted(other, state.other_before, 1)));
  const std::uint64_t pieces = (c.upper & valid & shifted(c.lower & valid, state.lower_before, 1)) |
                               (c.underscore & valid & shifted(word, state.word_before, 1));
  // A space alone (no white space on either side) joins the word after it;
  // whether the last byte's space is alone shows in the next block.
  if (state.lone_space_last && (space & 1) == 0) --state.tokens;
  const std::uint64_t lone_spaces = c.plain_space & valid & ~shifted(space, state.space_before, 1) & ~(space >> 1);
  state.lone_space_last = (lone_spaces >> 63) != 0;
  const std::uint64_t single_spaces = lone_spaces & ~(std::uint64_t{1} << 63);
  const std::uint64_t counted = (starts & ~single_spaces) | pieces;
  // Long runs: one more token per eight white space bytes, per three digits or punctuation bytes.
  const Runs space_runs(space, state.space_before);
  const std::uint64_t space_nine = space_runs.eight & shifted(space, state.space_before, 8);
  const std::uint64_t space_marks =
      every(space, state.space_before, state.space_marks_before, 8, 8, space_runs.eight, space_nine);
  const Runs punct_runs(punct, state.punct_before);
  const std::uint64_t punct_marks =
      every(punct, state.punct_before, state.punct_marks_before, 4, 3, punct_runs.four, punct_runs.four);
  const Runs digit_runs(digits, state.digits_before);
  const std::uint64_t digit_marks =
      every(digits, state.digits_before, state.digit_marks_before, 4, 3, digit_runs.four, digit_runs.four);
  // Each byte counted here is one token: no byte is two kinds of these.
  state.tokens += static_cast<std::uint64_t>(byte_scan::count_ones(counted | space_marks | punct_marks | digit_marks));
  // A word of more than ten bytes costs at least one token per ten. The
  // word that reaches the block's end is carried into the next.
  std::uint64_t rest = word;
  if (state.run_length != 0) {
    const int on = std::countr_one(word);
    state.run_length += static_cast<std::uint64_t>(on);
    state.run_pieces += static_cast<std::uint64_t>(byte_scan::count_ones(pieces & below(on)));
    if (on < 64) {
      state.tokens += word_extra(state.run_length, state.run_pieces);
      state.run_length = 0;
    }
    rest = word & ~below(on);
  }
  const std::uint64_t rest_starts = rest & ~(rest << 1);
  const Runs rest_runs(rest, 0);
  std::uint64_t long_words = rest_runs.eight & (rest_runs.two << 8) & (rest << 10);  // 11 bytes up to here
  while (long_words != 0) {
    const int at = std::countr_zero(long_words);
    const int start = 63 - std::countl_zero(rest_starts & below(at + 1));
    const std::uint64_t after = ~rest & ~below(at);
    if (after == 0) break;
    const int end = std::countr_zero(after);
    state.tokens += word_extra(static_cast<std::uint64_t>(end - start),
                         1 + static_cast<std::uint64_t>(byte_scan::count_ones(pieces & below(end) & ~below(start + 1))));
    long_words &= ~below(end);
  }
  if (state.run_length == 0 && (rest >> 63) != 0) {
    const int start = 63 - std::countl_zero(rest_starts);
    state.run_length = static_cast<std::uint64_t>(64 - start);
    state.run_pieces = 1 + static_cast<std::uint64_t>(byte_scan::count_ones(pieces & ~below(start + 1)));
  }
  state.word_before = word;
  state.digits_before = digits;
  state.space_before = space;
  state.punct_before = punct;
  state.other_before = other;
  state.lower_before = c.lower & valid;
  state.space_marks_before = space_marks;
  state.punct_marks_before = punct_marks;
  state.digit_marks_before = digit_marks;
}

}  // namespace

void TokenCounter::add(std::string_view piece) {
  if (piece.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t size = piece.size();
  CountState state = state_;
  if (staged_ != 0) {
    const std::size_t taken = std::min(size, sizeof block_ - staged_);
    std::memcpy(block_ + staged_, p, taken);
    staged_ += taken;
    p += taken;
    size -= taken;
    if (staged_ < sizeof block_) {
      state_ = state;
      return;
    }
    count_block(state, block_, ~std::uint64_t{0});
    staged_ = 0;
  }
  for (; size >= 64; p += 64, size -= 64) count_block(state, p, ~std::uint64_t{0});
  std::memcpy(block_, p, size);
  staged_ = size;
  state_ = state;
}

std::uint64_t TokenCounter::finish() {
  if (staged_ != 0) {
    std::memset(block_ + staged_, 0, sizeof block_ - staged_);
    count_block(state_, block_, (std::uint64_t{1} << staged_) - 1);
    staged_ = 0;
  } else if (state_.lone_space_last) {
    --state_.tokens;
  }
  const std::uint64_t tokens = state_.tokens + (state_.run_length != 0 ? word_extra(state_.run_length, state_.run_pieces) : 0);
  state_ = CountState{};
  return tokens;
}

std::uint64_t estimate_tokens(std::string_view text) {
  TokenCounter counter;
  counter.add(text);
  return counter.finish();
}

}  // namespace morvex::core::token_estimate
