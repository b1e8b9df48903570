// Small tests on candidate secrets that the rules share: character classes,
// runs of a class, Shannon entropy, and the signs of a placeholder (xxx,
// changeme, <...>, ${...}) that make a value a documentation example rather
// than a credential. All of them look at a few hundred bytes at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/text.h"

namespace morvex::core::secrets {

// Character classes of the bytes a token can hold.
enum CharClass : std::uint8_t {
  kDigit = 1 << 0,
  kAlpha = 1 << 1,
  kHex = 1 << 2,        // 0-9 a-f A-F
  kLowerHex = 1 << 3,   // 0-9 a-f
  kBase64 = 1 << 4,     // alphanumerics + /
  kBase64Url = 1 << 5,  // alphanumerics - _
  kUpperBase32 = 1 << 6,  // A-Z 2-7
};
inline constexpr std::uint8_t kAlnum = kDigit | kAlpha;

// The classes of one byte.
std::uint8_t char_class(unsigned char c);

inline bool has_class(unsigned char c, std::uint8_t classes) { return (char_class(c) & classes) != 0; }
inline bool is_alnum(unsigned char c) { return has_class(c, kAlnum); }

// How many bytes from `pos` on belong to one of `classes`, counting at most `limit`.
std::size_t run_length(std::string_view text, std::size_t pos, std::uint8_t classes, std::size_t limit);

// True when the byte before `pos` cannot continue a token: the start of the
// text or anything but an ASCII letter or digit.
bool starts_word(std::string_view text, std::size_t pos);

// Shannon entropy of the bytes of `value` in bits per byte.
double shannon_entropy(std::string_view value);

// ASCII case-insensitive comparison, from the text helpers.
using text::contains_ignore_case;
using text::equals_ignore_case;

// True for values that only stand in for a secret: a run of x or *, template
// and environment forms (${...}, {{...}}, <...>, $NAME, %NAME%), and words that
// documentation and tests put in place of a credential (changeme, example,
// your_..., dummy, test, ...).
bool is_placeholder(std::string_view value);

// A body of a known token format (a fixed prefix, the right length and
// alphabet) that still cannot be a credential: more than half of it one byte
// ("xxxx...", "0000...1"), or a documentation example, which providers end in
// EXAMPLE ("AKIAIOSFODNN7EXAMPLE"). Placeholder words do not count here: a
// random body holds "test" or "fake" now and then.
bool is_filler(std::string_view body);

// A random-looking token body: not a placeholder, not one repeated byte, with
// a digit when long enough that a random body nearly always has one, and an
// entropy above `min_bits` (lowered for short bodies, whose entropy cannot
// reach it).
bool looks_random(std::string_view body, double min_bits);

}  // namespace morvex::core::secrets
