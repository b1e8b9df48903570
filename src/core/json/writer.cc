#include "core/json/writer.h"

#include <array>
#include <charconv>

namespace morvex::core::json {
namespace {

// For each byte: 0 when it is copied as it is, else the letter of its short
// escape, or 'u' for a \u00xx escape.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const char escape = kEscape[static_cast<unsigned char>(*p)];
    if (escape == 0) continue;
    out.append(run, p);
    out.push_back('\\');
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      const char digits[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(digits, 5);
    } else {
      out.push_back(escape);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

Writer::Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// Writes what separates a value from what came before: nothing after a key,
// else a comma when the container already has an element, and in pretty form a
// new line indented to the container's depth.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  if (pretty_) newline_indent(has_elements_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_elements_.push_back(false);
}

void Writer::end_object() { close('}'); }

// An empty container stays on one line: "[]" and "{}" in both forms.
void Writer::close(char bracket) {
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (pretty_ && had_elements) newline_indent(has_elements_.size());
  out_.push_back(bracket);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_elements_.push_back(false);
}

void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void Writer::string(std::string_view value) {
  before_value();
  append_string(out_, value);
}

void Writer::number(std::uint64_t value) {
  before_value();
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, result.ptr);
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

}  // namespace morvex::core::json
