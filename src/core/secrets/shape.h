// Token shapes: the form of a credential written in a small notation, compiled
// once and matched at one position of the text (never searched for across it).
// The notation is a subset of the usual pattern syntax:
//   abc          literal bytes (\. \- \| \\ \( and the like for the signs)
//   [a-z0-9_-]   a class of bytes, ranges allowed; \w (letters, digits, _) and
//                \d (digits) inside or outside a class
//   {n} {m,n} {m,} + * ?   repetition of the byte, class or group before it
//   (ab|cd)      alternatives, repeatable as a whole
// A match is anchored where it starts and takes the longest way through each
// repetition first, giving back bytes until the rest fits, as patterns do;
// the end must pass the caller's boundary test. Nothing reads more than a few
// kilobytes past the start.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvex::core::secrets {

struct ShapeNode {
  enum Kind : std::uint8_t { kBytes, kGroup };
  Kind kind = kBytes;
  std::bitset<256> bytes;  // kBytes: the bytes it takes
  std::uint16_t min = 1;
  std::uint16_t max = 1;
  std::vector<std::vector<ShapeNode>> alternatives;  // kGroup
};

using Shape = std::vector<ShapeNode>;

// Compiles `notation`; `ignore_case` lets letters match in either case.
// An ill-formed notation compiles to an empty shape, which never matches
// (the table's shapes are checked by the tests).
Shape compile_shape(std::string_view notation, bool ignore_case = false);

// Where a match of `shape` that starts at `pos` ends, for the longest match
// whose end `accept(text, end)` accepts; 0 when there is none (a match is
// never empty).
using ShapeBoundary = bool (*)(std::string_view text, std::size_t end);
std::size_t match_shape(const Shape& shape, std::string_view text, std::size_t pos, ShapeBoundary accept);

// The end test most tokens use: the text ends or the next byte cannot
// continue a word (not a letter, digit or '_'); a token's own signs ('-',
// '+', '/', '=') are taken by its shape where it has them.
bool token_ends(std::string_view text, std::size_t end);

}  // namespace morvex::core::secrets
