/*
 * Builds and compares small strings byte by byte, with letter case handled for ASCII alone, and
 * delivers warning lines. A warning goes to the sink held in a thread-local pointer, which
 * WarningScope sets and puts back, or to standard error when that pointer is null. Paths are
 * escaped by a separate call, so a caller does that before it passes the line on.
 */
#include "core/base/text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace morvex::core::text {

void append_decimal(std::string& out, std::uint64_t value) {
  // The largest value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run out of
  // room; it writes no terminating null, hence the append by range.
  char digits[20];  // any 64-bit value
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::size_t line_count(std::string_view text) {
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

bool contains_ignore_case(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  // Tries every start where the needle still fits. An empty needle matches at once, even in an
  // empty haystack, and a capital letter in the needle never matches because only the haystack is
  // lowered.
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(haystack[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

namespace {

bool is_c0_or_del(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, 4);
}

}  // namespace

void append_shown_path(std::string& out, std::string_view path) {
  out.reserve(out.size() + path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // Zero past the end lies outside 0x80 to 0x9F, so a final C2 byte is copied unchanged.
    const auto next = i + 1 < path.size() ? static_cast<unsigned char>(path[i + 1]) : 0;
    if (is_c0_or_del(c)) {
      append_escape(out, c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // Both bytes of the pair are escaped and the second is then skipped: C2 9B comes out as the
      // eight characters "\xc2\x9b".
      append_escape(out, c);
      append_escape(out, next);
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string shown_path(std::string_view path) {
  std::string out;
  append_shown_path(out, path);
  return out;
}

namespace {
thread_local WarningSink* warning_sink = nullptr;
}  // namespace

WarningSink* current_warning_sink() { return warning_sink; }

// Saves the old sink before replacing it, so nested scopes unwind in reverse order. A scope must
// end on the thread that opened it, since the pointer is per thread.
WarningScope::WarningScope(WarningSink* sink) : previous_(warning_sink) { warning_sink = sink; }
WarningScope::~WarningScope() { warning_sink = previous_; }

void write_warning_line(std::string_view text) {
  if (warning_sink != nullptr) {
    warning_sink->warn(text);
    return;
  }
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    // An interrupted write is retried, and a partial one continues from the first unwritten byte;
    // any other error, or a write of nothing, ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace morvex::core::text
