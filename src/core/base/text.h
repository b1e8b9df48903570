// Small text helpers every stage uses: decimal numbers, path joins, line counts,
// and warning lines on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::core::text {

// Appends `value` in decimal.
void append_decimal(std::string& out, std::uint64_t value);

// `dir` and `name` with one "/" between them; none is added when `dir` is
// empty or already ends in "/".
std::string join_path(std::string_view dir, std::string_view name);

// Line feeds, plus one when text follows the last: "" gives 0, "a\n" 1, "a\nb" 2.
std::size_t line_count(std::string_view text);

// Writes `line` and a line feed to standard error in one call, so that lines of
// concurrent writers never interleave. A failed write is dropped: there is
// nothing better to do with a warning.
void write_warning_line(std::string_view line);

}  // namespace morvex::core::text
