// An estimate of how many input tokens a text costs a language model, without
// its tokenizer: byte-pair encoders give whole common words, short camel-case
// and snake-case pieces, digits in threes and runs of punctuation in a few
// tokens, so the text is counted in those units. Measured on real code against
// a byte-pair encoder, the estimate of a file is typically within 6% and
// within 15% for nine files in ten (the README gives the figures).
#pragma once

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

}  // namespace morvex::core::token_estimate
