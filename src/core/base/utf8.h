// UTF-8 checks for source texts: a validator fast on mostly-ASCII text, a lossy
// conversion that replaces each invalid sequence by U+FFFD, and trimming of
// Unicode white space. Validity is that of the Unicode standard: no overlong
// forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::core::utf8 {

bool is_valid(std::string_view text);

// `text` with every maximal invalid subsequence replaced by U+FFFD.
std::string to_valid_lossy(std::string_view text);

// `text` without Unicode white space (White_Space property) at either end.
// Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_white_space(std::string_view text);

// Checks UTF-8 fed a block at a time, carrying a sequence across block ends:
// for a file read in pieces without holding it whole.
class StreamValidator {
 public:
  // False once anything fed so far is not UTF-8.
  bool feed(const unsigned char* bytes, std::size_t size);
  // True when no sequence is left open at the end of what was fed.
  bool complete() const { return need_ == 0; }

 private:
  int need_ = 0;  // continuation bytes still expected
  unsigned char low_ = 0x80, high_ = 0xBF;  // range of the next one
};

}  // namespace morvex::core::utf8
