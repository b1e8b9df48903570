// The strict JSON reader. It reads a text token by token, in place, and builds
// every error the way the system reports reader faults: a description, then
// " at line L column C" where the fault has a position. Records are read with
// read_struct, which gives every record the same rules: exact member names,
// unknown members skipped, "duplicate field `x`", "missing field `x`", and the
// array form holding the member values in declared order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace morvex::core::json {

// How a record may be written in JSON.
struct StructSpec {
  std::string_view name;                    // "Config": errors say "struct Config"
  std::span<const std::string_view> fields;  // member names in declared order
  std::uint64_t required = 0;               // bit i: field i must appear in the object form
  std::size_t array_min = 0;                // fewest values the array form may hold
  bool exact = false;                       // object form only, and a member not listed is an error
  // Most values the array form may hold: the fields after the first `array_max`
  // can be given only in the object form (members added after the array form
  // was fixed). Never more than the number of fields.
  std::size_t array_max = SIZE_MAX;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // For a text that is one line of a larger file: error positions count lines
  // from `first_line` (1 for a text of its own).
  Reader(std::string_view text, std::size_t first_line) : text_(text), first_line_(first_line) {}
  // A reader whose read_string_view unescapes a value over its own written
  // form in `text` (a value never outgrows it) instead of into scratch space.
  // The text changes only behind the cursor, so whatever is read is read alike,
  // but an error's line and column count the changed text: a caller that reports
  // them reads the original again.
  static Reader in_place(char* text, std::size_t size) {
    Reader reader(std::string_view(text, size));
    reader.writable_ = text;
    return reader;
  }

  // --- whole documents -----------------------------------------------------
  // Fails with "trailing characters" unless only white space remains.
  Status expect_end();

  // --- values ----------------------------------------------------------------
  // Each read first skips white space. `expected` names the wanted type in the
  // "invalid type: ..., expected <expected>" message.
  Status read_string(std::string& out, std::string_view expected = "a string");
  // Reads a string value as read_string does (same checks, same errors) and
  // appends it to `out` in the escaped form the writer's append_string gives
  // it, without the quotation marks: a string read only to be written again
  // is copied in one pass, escapes and all, instead of unescaped and escaped.
  Status read_string_escaped(std::string& out);
  Status read_u32(std::uint32_t& out);
  Status read_u64(std::uint64_t& out);
  Status read_bool(bool& out);
  // A string that holds no escape, viewed where it lies in the text; one with
  // escapes is unescaped at `scratch`, which then moves past the value. The
  // scratch space must hold as many bytes as the text has left after the
  // cursor (no value is longer than its written form); a reader made by
  // in_place needs none. Accepts and rejects exactly what read_string does,
  // with the same errors.
  Status read_string_view(std::string_view& out, char*& scratch, std::string_view expected = "a string");
  // A string or null; `present` tells which.
  Status read_optional_string(std::string& out, bool& present);
  // An array whose elements `read_element` reads one by one, in order.
  Status read_array(const std::function<Status()>& read_element, std::string_view expected = "a sequence");
  // An array of strings.
  Status read_string_array(std::vector<std::string>& out);
  // Any well-formed value, discarded. Nesting depth is bounded only by memory.
  Status skip_value();
  // true (and the null consumed) when the next value is null.
  bool consume_null();

  // A record, object or array form. `read_field(i)` reads the value of field i.
  // On success `seen` has bit i set for every field that was given.
  Status read_struct(const StructSpec& record, const std::function<Status(std::size_t)>& read_field,
                     std::uint64_t& seen);

  // A string that must be one of `variants`; the index is stored in `index`.
  Status read_variant(std::span<const std::string_view> variants, std::size_t& index);

  // --- low level, for readers of special shapes --------------------------------
  // The next byte after white space, or -1 at the end of the text.
  int peek();
  std::size_t offset() const { return pos_; }
  // The text being read.
  std::string_view text() const { return text_; }
  void advance() { ++pos_; }

  // "invalid type: <what the value at the cursor is>, expected <expected>"; the
  // value is not consumed.
  Error invalid_type(std::string_view expected);
  // `description` + " at line L column C" for the byte at `offset`.
  Error error_at(std::size_t offset, std::string_view description) const;
  // The same at the cursor.
  Error error_here(std::string_view description) const { return error_at(pos_, description); }

  // "unknown variant `v`, expected one of `a`, `b`" (or "expected `a`" for one).
  static std::string unknown_variant_message(std::string_view value, std::span<const std::string_view> variants);

 private:
  // The string at the cursor (opening quote included), unescaped into `out`
  // when it is not null.
  Status parse_string(std::string* out);
  // The escape at `p` (a backslash, before `end`): its code point, with `p`
  // moved past it (past both halves of a surrogate pair).
  // At a byte of a string that skip_plain stopped at and that is neither a
  // quote nor a backslash: steps p over its UTF-8 sequence, or fails on a
  // control character or an invalid sequence.
  Status step_over_unescaped(const unsigned char*& p, const unsigned char* end) const;
  Status read_escape(const unsigned char*& p, const unsigned char* end, std::uint32_t& code_point) const;
  // The string at the cursor, as read_string_view reads it.
  Status parse_string_view(std::string_view& out, char*& scratch);
  // The string at the cursor appended to `out` as written, when it holds only
  // what the writer writes as it is read; false (cursor and `out` untouched
  // past their size then) at anything else.
  bool copy_written_string(std::string& out);
  // The extent of the number at the cursor; `integer` is false when it has a
  // fraction or an exponent.
  Status scan_number(std::size_t& end, bool& integer) const;
  // A non-negative integer of at most `max`; `type` names it in errors ("u32").
  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type);
  Status skip_literal(std::string_view literal);
  // What the value at the cursor is, in the words of an "invalid type" error.
  Result<std::string> describe_value();

  std::string_view text_;
  char* writable_ = nullptr;  // the text itself, for a reader made by in_place
  std::size_t first_line_ = 1;
  std::size_t pos_ = 0;
  std::string key_;  // scratch space for member names
};

}  // namespace morvex::core::json
