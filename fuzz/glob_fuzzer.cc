// Fuzzes the wildcard glob compiler and matcher. The input is a pattern, a line
// feed, and the text to match. Where the pattern uses only plain characters,
// "*" and "?", the answer must agree with the C library's fnmatch (no flags:
// "*" and "?" cross "/", a leading "." needs no literal match).
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/walk/glob.h"
#include "fuzz_check.h"

namespace {

bool plain_pattern(std::string_view pattern) {
  if (pattern.find("**") != std::string_view::npos) return false;
  for (char c : pattern) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '/' || c == '-' || c == '*' || c == '?';
    if (!plain) return false;
  }
  return true;
}

bool ascii_text(std::string_view text) {
  for (char c : text) {
    if (c <= 0 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvex::core::glob::Pattern;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\n');
  const std::string_view pattern_text = input.substr(0, feed);
  const std::string_view text = feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);

  const std::optional<Pattern> pattern = Pattern::compile(pattern_text);
  if (!pattern) {
    FUZZ_CHECK(!plain_pattern(pattern_text));
    return 0;
  }
  const bool matched = pattern->matches(text);
  // A pattern without wildcards matches exactly its own text.
  if (pattern_text.find_first_of("*?[") == std::string_view::npos) {
    FUZZ_CHECK(pattern->matches(pattern_text));
    FUZZ_CHECK(matched == (text == pattern_text));
  }
  if (plain_pattern(pattern_text) && ascii_text(text)) {
    const std::string p(pattern_text), t(text);
    const bool expected = fnmatch(p.c_str(), t.c_str(), FNM_NOESCAPE) == 0;
    FUZZ_CHECK(matched == expected);
  }
  return 0;
}
