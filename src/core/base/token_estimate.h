// An estimate of how many input tokens a text costs a language model, without
// its tokenizer: byte-pair encoders give whole common words, short camel-case
// and snake-case pieces, digits in threes and runs of punctuation in a few
// tokens, so the text is counted in those units. Measured on real code against
// a byte-pair encoder, the estimate of a file is typically within 6% and
// within 15% for nine files in ten (the README gives the figures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::core::token_estimate {

// The estimated tokens of `text` (UTF-8), counted in one pass:
//   - a word (letters, digits and underscores, led by a letter or underscore):
//     one token per camel-case or snake-case piece, and at least one per ten bytes;
//   - a run of digits: one token per three;
//   - a run of other ASCII punctuation: one token per three characters;
//   - a run of white space: one token, plus one per eight characters, except a
//     single space, which joins the word after it;
//   - any other character (non-ASCII): one token each.
std::uint64_t estimate_tokens(std::string_view text);

// What one block of a count carries into the next; see token_estimate.cc.
struct CountState {
  std::uint64_t tokens = 0;
  std::uint64_t word_before = 0;
  std::uint64_t digits_before = 0;
  std::uint64_t space_before = 0;
  std::uint64_t punct_before = 0;
  std::uint64_t other_before = 0;
  std::uint64_t lower_before = 0;
  std::uint64_t space_marks_before = 0;
  std::uint64_t punct_marks_before = 0;
  std::uint64_t digit_marks_before = 0;
  // The word that ran to the end of the block before: its bytes and pieces so far (none: 0).
  std::uint64_t run_length = 0;
  std::uint64_t run_pieces = 0;
  // Whether the block before ended in a space with no white space before it.
  bool lone_space_last = false;
};

// The same estimate of a text given in pieces, one after another, without
// putting them together: add() each piece, then finish() gives the estimate of
// their concatenation and makes the counter ready for another text.
class TokenCounter {
 public:
  void add(std::string_view piece);
  std::uint64_t finish();

 private:
  CountState state_;
  unsigned char block_[64];  // the bytes of a block not yet whole
  std::size_t staged_ = 0;
};

}  // namespace morvex::core::token_estimate
