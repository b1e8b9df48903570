/*
 * Matches a text against a pattern already split into tokens, without backtracking. It carries the
 * set of text offsets that the tokens so far can reach and computes the next set from it, token by
 * token. The work therefore grows with the number of tokens times the text length, however many
 * wildcards follow one another. The rules passed in decide whether "/" is an ordinary character
 * and whether a character is a byte or a UTF-8 sequence.
 */
#include "core/walk/wildcard.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/base/utf8.h"

namespace morvex::core::wildcard {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reachable offsets of a text, one flag each; on the stack for ordinary path lengths.
class PositionSet {
 public:
  explicit PositionSet(std::size_t size) : size_(size) {
    if (size_ <= kInline) {
      data_ = inline_.data();
    } else {
      heap_.resize(size_);
      data_ = heap_.data();
    }
    clear();
  }
  void clear() { std::memset(data_, 0, size_); }
  unsigned char& operator[](std::size_t i) { return data_[i]; }

 private:
  // One flag more than the text has bytes is needed, so texts of up to 511 bytes stay off the
  // heap.
  static constexpr std::size_t kInline = 512;
  std::size_t size_;
  // Points into this object's own inline_ or heap_, so a copied set would still point at the
  // original's flags. matches swaps pointers to its two sets instead.
  unsigned char* data_;
  std::array<unsigned char, kInline> inline_;
  std::vector<unsigned char> heap_;
};

}  // namespace

// A byte that does not decode counts as one character with the byte's own value: 0xFF gives U+00FF
// with length 1. The offset must lie inside the text.
char32_t character_at(std::string_view text, std::size_t i, std::size_t* length) {
  const utf8::Decoded decoded = utf8::decode(text, i);
  if (decoded.valid) {
    *length = decoded.length;
    return decoded.code_point;
  }
  *length = 1;
  return static_cast<unsigned char>(text[i]);
}

bool matches(std::span<const Token> tokens, std::string_view literals, std::string_view text, Rules rules,
             ClassTest in_class, const void* context) {
  const std::size_t n = text.size();
  // Fast paths: a pattern without wildcards is a plain comparison.
  if (tokens.empty()) return n == 0;
  if (tokens.size() == 1 && tokens[0].kind == Kind::Literal) {
    return text == literals.substr(tokens[0].start, tokens[0].length);
  }

  // reach[i]: the tokens so far can match text[0, i).
  PositionSet a(n + 1), b(n + 1);
  PositionSet* reach = &a;
  PositionSet* next = &b;
  (*reach)[0] = 1;
  // Whether a run may end before text[i]: never inside a character.
  const auto boundary = [&](std::size_t i) {
    // In "é" (C3 A9) offset 1 is refused, so a following "?" cannot match half a character.
    return !rules.utf8_characters || i == n || !is_continuation(static_cast<unsigned char>(text[i]));
  };
  for (const Token& token : tokens) {
    next->clear();
    bool any = false;
    switch (token.kind) {
      case Kind::Literal: {
        const char* literal = literals.data() + token.start;
        // The bound keeps memcmp inside the text. With "ab" on "abab", the offsets {0, 2} become
        // {2, 4}.
        for (std::size_t i = 0; i + token.length <= n; ++i) {
          if ((*reach)[i] && std::memcmp(text.data() + i, literal, token.length) == 0) {
            (*next)[i + token.length] = 1;
            any = true;
          }
        }
        break;
      }
      case Kind::AnyChar:
      case Kind::Class: {
        for (std::size_t i = 0; i < n; ++i) {
          if (!(*reach)[i]) continue;
          if (!rules.slash_is_character && text[i] == '/') continue;
          std::size_t length = 1;
          const char32_t c = rules.utf8_characters ? character_at(text, i, &length)
                                                   : static_cast<unsigned char>(text[i]);
          if (token.kind == Kind::Class && !in_class(context, token.start, c)) continue;
          (*next)[i + length] = 1;
          any = true;
        }
        break;
      }
      case Kind::Star:
      case Kind::AnyRun: {
        const bool stops_at_slash = token.kind == Kind::Star && !rules.slash_is_character;
        bool on = false;
        for (std::size_t i = 0; i <= n; ++i) {
          // Once an offset is reachable, the run carries on to the later ones.
          on = on || (*reach)[i];
          if (on && boundary(i)) {
            (*next)[i] = 1;
            any = true;
          }
          if (stops_at_slash && i < n && text[i] == '/') on = false;
        }
        break;
      }
      case Kind::Directories: {
        bool seen = false;
        for (std::size_t j = 0; j <= n; ++j) {
          // Matches nothing, or a stretch ending in "/": on "a/b/c", {0} becomes {0, 2, 4}.
          // Because seen is updated after this test, it is false at j = 0 and text[j - 1] is not
          // read there.
          if ((*reach)[j] || (seen && text[j - 1] == '/')) {
            (*next)[j] = 1;
            any = true;
          }
          seen = seen || (*reach)[j];
        }
        break;
      }
    }
    // An empty set cannot grow again, so the remaining tokens need not be tried.
    if (!any) return false;
    std::swap(reach, next);
  }
  // The whole text must be used up; a match of a mere prefix does not count.
  return (*reach)[n] != 0;
}

}  // namespace morvex::core::wildcard
