// The JSON writer: the system's minimal string escaping, and a small streaming
// writer that appends to one growing buffer in compact form or pretty form with
// two-space indentation. Members are written in the order the caller gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::core::json {

// Appends `text` as a quoted JSON string: '"' and '\' escaped, \b \t \n \f \r for
// those controls, \u00xx (lower-case hex) for the other controls below U+0020,
// everything else, solidus and non-ASCII included, copied as it is.
void append_string(std::string& out, std::string_view text);

// The bytes append_string adds for `text`, without its two quotation marks:
// what a caller needs to size a text without writing it.
std::size_t escaped_size(std::string_view text);

// Writes what append_string adds for `text`, without its two quotation marks,
// at `out`, which has room for escaped_size(text) bytes; gives the end of what
// it wrote. For a caller that sizes its buffer exactly first.
char* write_escaped(char* out, std::string_view text);

class Writer {
 public:
  enum class Style { Compact, Pretty };

  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::string& out, Style style = Style::Compact);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's name; the value follows with one of the value calls.
  void key(std::string_view name);

  void string(std::string_view value);
  // A string value given already escaped as append_string escapes it, without
  // its quotation marks: written between them as it is.
  void escaped_string(std::string_view escaped);
  void number(std::uint64_t value);
  void null();
  // For a value (or, in an array, elements) the caller appends itself right
  // after this, already written: writes what comes before a value here.
  void begin_raw_value() { before_value(); }

  // Shorthands for a member with a value.
  void member(std::string_view name, std::string_view value) { key(name), string(value); }
  void member(std::string_view name, const char* value) { key(name), string(value); }
  void member(std::string_view name, std::uint64_t value) { key(name), number(value); }

 private:
  void before_value();
  void close(char bracket);
  void newline_indent(std::size_t depth);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  // One entry per open container: whether it holds an element yet.
  std::vector<bool> has_elements_;
};

}  // namespace morvex::core::json
