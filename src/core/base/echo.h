// Input echoed in an error message. A text of up to 1 KiB is shown whole; a
// longer one keeps its first KiB, cut at a character boundary, followed by a
// marker that gives its full length: "… (500000117 bytes)". A message about one
// bad line of a huge input thus stays readable and small.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::core {

inline constexpr std::size_t kEchoLimit = 1024;

// Appends `input` to `out`, cut as above.
void append_echo(std::string& out, std::string_view input);

inline std::string echo(std::string_view input) {
  std::string out;
  append_echo(out, input);
  return out;
}

}  // namespace morvex::core
