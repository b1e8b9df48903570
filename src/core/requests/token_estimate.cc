#include "core/requests/token_estimate.h"

namespace morvex::core::token_estimate {
namespace {

constexpr std::uint64_t kWordBytesPerToken = 10;
constexpr std::uint64_t kDigitsPerToken = 3;
constexpr std::uint64_t kPunctuationPerToken = 3;
constexpr std::uint64_t kSpacesPerExtraToken = 8;

bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word_start(unsigned char c) { return is_lower(c) || is_upper(c) || c == '_'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_punctuation(unsigned char c) { return c > ' ' && c < 0x80 && !is_word_start(c) && !is_digit(c); }

std::uint64_t divide_up(std::uint64_t n, std::uint64_t d) { return (n + d - 1) / d; }

}  // namespace

std::uint64_t estimate_tokens(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t tokens = 0;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = p[i];
    std::size_t j = i + 1;
    if (is_word_start(c)) {
      std::uint64_t pieces = 1;
      for (; j < size; ++j) {
        const unsigned char d = p[j];
        if (is_lower(d) || is_digit(d)) continue;
        if (is_upper(d)) {
          pieces += is_lower(p[j - 1]);
        } else if (d == '_') {
          ++pieces;
        } else {
          break;
        }
      }
      const std::uint64_t by_length = divide_up(j - i, kWordBytesPerToken);
      tokens += pieces > by_length ? pieces : by_length;
    } else if (is_digit(c)) {
      while (j < size && is_digit(p[j])) ++j;
      tokens += divide_up(j - i, kDigitsPerToken);
    } else if (is_space(c)) {
      while (j < size && is_space(p[j])) ++j;
      if (j - i > 1 || c != ' ') tokens += 1 + (j - i) / kSpacesPerExtraToken;
    } else if (is_punctuation(c)) {
      while (j < size && is_punctuation(p[j])) ++j;
      tokens += divide_up(j - i, kPunctuationPerToken);
    } else {
      // Any other byte: a control character, or a non-ASCII character whose
      // continuation bytes are skipped here.
      while (j < size && (p[j] & 0xC0) == 0x80) ++j;
      ++tokens;
    }
    i = j;
  }
  return tokens;
}

}  // namespace morvex::core::token_estimate
