// Small text helpers every stage uses: decimal numbers, path joins, line counts,
// ASCII case-insensitive comparison, and warning lines (on standard error, or
// to the sink a call sets) with the paths in them made harmless to a terminal.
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

// `c` in lower case when it is an ASCII capital letter, else `c`.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `haystack` holds `needle` (lower case) in any ASCII letter case.
bool contains_ignore_case(std::string_view haystack, std::string_view needle);
// Whether `a` and `b` are equal but for ASCII letter case.
bool equals_ignore_case(std::string_view a, std::string_view b);

// Appends `path` with every control character shown as "\xNN", one escape per
// byte: C0 controls but tab, DEL, and C1 controls (U+0080 to U+009F, the bytes
// C2 80 to C2 9F), so that a file name cannot move the cursor, erase a line or
// end one on the terminal a warning is read on. Every other byte is as it is.
void append_shown_path(std::string& out, std::string_view path);
std::string shown_path(std::string_view path);

// Where a call's warning lines go instead of standard error. Its lines may
// come from any of the call's threads at once, so warn() must be thread-safe.
class WarningSink {
 public:
  virtual void warn(std::string_view line) = 0;

 protected:
  ~WarningSink() = default;
};

// The sink of the calling thread's current call; null for standard error.
WarningSink* current_warning_sink();

// Sets the calling thread's sink (null: standard error) until the scope ends,
// then puts the one before it back. The worker pool gives each task the sink
// of the thread that started its map, so one call's warnings reach its own
// sink whichever threads do its work.
class WarningScope {
 public:
  explicit WarningScope(WarningSink* sink);
  ~WarningScope();
  WarningScope(const WarningScope&) = delete;
  WarningScope& operator=(const WarningScope&) = delete;

 private:
  WarningSink* previous_;
};

// Gives `line` to the thread's sink; without one, writes it and a line feed to
// standard error in one call, so that lines of concurrent writers never
// interleave. A failed write is dropped: there is nothing better to do with a
// warning.
void write_warning_line(std::string_view line);

}  // namespace morvex::core::text
