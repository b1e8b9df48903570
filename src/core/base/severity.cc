/*
 * Finds the highest severity stated in a text by walking it line by line: stated_severity hands
 * each line start to line_severity, then asks next_line where the following line begins. Plain and
 * JSON-escaped text share the same line parser; only the search for line breaks differs. One name
 * table serves reading and printing alike, its index being the enum value.
 */
#include "core/base/severity.h"

#include <array>
#include <cstring>

namespace morvex::core {
namespace {

// Must keep the order of Severity's enumerators, as the index is cast to the enum and back.
// Entries stay lower case because spells() lowers only the text.
constexpr std::array<std::string_view, 6> kNames = {"none", "info", "low", "medium", "high", "critical"};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` at `at` spells `word` (lower case) in any case.
bool spells(std::string_view text, std::size_t at, std::string_view word) {
  // `at` must not pass text.size(), or the unsigned subtraction wraps; skip() never returns more
  // than that size.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t skip(std::string_view text, std::size_t at, std::string_view chars) {
  while (at < text.size() && chars.find(text[at]) != std::string_view::npos) ++at;
  return at;
}

// The level stated by the line that starts at `at`, if it states one.
std::optional<Severity> line_severity(std::string_view text, std::size_t at) {
  at = skip(text, at, " \t*_#>-+|");
  if (!spells(text, at, "severity")) return std::nullopt;
  at = skip(text, at + 8, " \t*_");
  if (at == text.size() || text[at] != ':') return std::nullopt;
  at = skip(text, at + 1, " \t*_`");
  std::size_t end = at;
  while (end < text.size() && is_letter(text[end])) ++end;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // Comparing the length of the whole letter run rejects longer words: "highest" is 7 letters,
    // so it cannot match the 4 of "high".
    if (end - at == kNames[i].size() && spells(text, at, kNames[i])) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

// Where the line after the one holding `at` starts, or npos.
std::size_t next_line(std::string_view text, std::size_t at, bool escaped) {
  if (!escaped) {
    const void* feed = std::memchr(text.data() + at, '\n', text.size() - at);
    return feed == nullptr ? std::string_view::npos : static_cast<const char*>(feed) - text.data() + 1;
  }
  for (;;) {
    const void* found = std::memchr(text.data() + at, '\\', text.size() - at);
    if (found == nullptr) return std::string_view::npos;
    const std::size_t slash = static_cast<const char*>(found) - text.data();
    if (slash + 1 == text.size()) return std::string_view::npos;
    const char next = text[slash + 1];
    // Every backslash of the escaped form starts a two-character escape (or \uXXXX).
    if (next == 'n' || next == 'r') return slash + 2;
    // Steps over both characters, so the second backslash of an escaped pair is not taken for the
    // start of a break when "n" follows.
    at = slash + 2;
  }
}

}  // namespace

std::string_view json_name(Severity severity) { return kNames[static_cast<std::size_t>(severity)]; }

std::optional<Severity> severity_named(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) return static_cast<Severity>(i);
  }
  return std::nullopt;
}

std::optional<Severity> stated_severity(std::string_view text, bool escaped) {
  std::optional<Severity> most;
  for (std::size_t at = 0; at != std::string_view::npos && at < text.size(); at = next_line(text, at, escaped)) {
    const std::optional<Severity> stated = line_severity(text, at);
    if (stated && (!most || *stated > *most)) most = stated;
    // No level ranks higher, so the remaining lines cannot change the answer.
    if (most == Severity::Critical) break;
  }
  return most;
}

}  // namespace morvex::core
