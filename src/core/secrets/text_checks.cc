#include "core/secrets/text_checks.h"

#include <array>
#include <cmath>

namespace morvex::core::secrets {
namespace {

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t k = 0;
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (digit) k |= kDigit;
    if (lower || upper) k |= kAlpha;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= kHex;
    if (digit || (c >= 'a' && c <= 'f')) k |= kLowerHex;
    if (digit || lower || upper || c == '+' || c == '/') k |= kBase64;
    if (digit || lower || upper || c == '-' || c == '_') k |= kBase64Url;
    if (upper || (c >= '2' && c <= '7')) k |= kUpperBase32;
    table[c] = k;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

}  // namespace

std::uint8_t char_class(unsigned char c) { return kClasses[c]; }

std::size_t run_length(std::string_view text, std::size_t pos, std::uint8_t classes, std::size_t limit) {
  std::size_t n = 0;
  while (pos + n < text.size() && n < limit && (kClasses[static_cast<unsigned char>(text[pos + n])] & classes)) ++n;
  return n;
}

bool starts_word(std::string_view text, std::size_t pos) {
  return pos == 0 || !is_alnum(static_cast<unsigned char>(text[pos - 1]));
}

double shannon_entropy(std::string_view value) {
  if (value.empty()) return 0;
  std::array<std::uint32_t, 256> counts{};
  for (char c : value) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  const double n = static_cast<double>(value.size());
  for (std::uint32_t count : counts) {
    if (count == 0) continue;
    const double p = count / n;
    bits -= p * std::log2(p);
  }
  return bits;
}

bool is_placeholder(std::string_view value) {
  if (value.empty()) return true;
  // Template, variable and environment forms.
  static constexpr std::string_view kMarkers[] = {"${", "{{", "{%", "<%", "#{", "$(", "%s", "%(", "%v", "...", "xxx", "***", "___"};
  for (std::string_view m : kMarkers) {
    if (contains_ignore_case(value, m)) return true;
  }
  const char first = value.front();
  if (first == '<' || first == '$' || first == '{' || first == '[' || first == '(') return true;
  if (first == '%' && value.back() == '%') return true;
  if (contains_ignore_case(value, "env:") || contains_ignore_case(value, "env.")) return true;
  // Words that documentation and tests use in place of a credential.
  static constexpr std::string_view kWords[] = {
      "example", "sample",   "placeholder", "changeme", "change_me", "change-me", "your",  "dummy",  "fake",
      "mock",    "redacted", "replace",     "insert",   "secret",    "password",  "passwd", "token", "test",
      "invalid", "todo",     "fixme",       "abcdef",   "123456",    "qwerty",    "foobar", "lorem",
  };
  for (std::string_view w : kWords) {
    if (contains_ignore_case(value, w)) return true;
  }
  return false;
}

bool is_filler(std::string_view body) {
  if (body.empty()) return true;
  std::array<std::uint32_t, 256> counts{};
  for (char c : body) {
    if (2 * ++counts[static_cast<unsigned char>(c)] > body.size()) return true;
  }
  return body.ends_with("EXAMPLE") || body.ends_with("EXAMPLEKEY");
}

bool looks_random(std::string_view body, double min_bits) {
  if (body.empty() || is_placeholder(body)) return false;
  bool digit = false;
  bool varied = false;
  for (char c : body) {
    digit |= c >= '0' && c <= '9';
    varied |= c != body.front();
  }
  if (!varied) return false;
  if (body.size() >= 20 && !digit) return false;
  // A body of n bytes has at most log2(n) bits per byte.
  const double reachable = 0.8 * std::log2(static_cast<double>(body.size()));
  return shannon_entropy(body) >= std::min(min_bits, reachable);
}

}  // namespace morvex::core::secrets
