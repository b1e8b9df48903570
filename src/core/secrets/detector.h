// The secret detector: one pass over a file's text finds every trigger of the
// rule table (a 4-byte window hashed into a small bit table at each position,
// so that the text is read once and no regular expression runs), then each
// rule's check decides. Findings are byte ranges of the text, so that the
// chunks, import lines and other pieces cut from the text can be matched to
// them without scanning again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/secrets/rules.h"

namespace morvex::core::secrets {

struct Finding {
  std::size_t begin = 0;   // first byte of the secret in the text
  std::size_t end = 0;     // one past its last byte
  std::size_t line = 0;    // line of `begin`, from 1
  std::uint16_t rule = 0;  // index into rules()

  friend bool operator==(const Finding&, const Finding&) = default;
};

// Every secret in `text`, in text order and without overlaps: where two rules
// find overlapping bytes, one finding covers both and names the rule that
// says more (a token's own rule before a keyword rule).
std::vector<Finding> find_secrets(std::string_view text);

}  // namespace morvex::core::secrets
