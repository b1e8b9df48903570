// The matching core of the walk's two wildcard formats: the include and exclude
// globs (glob.h) and the patterns of ignore files (ignore.h). Each format
// compiles its text into tokens; matching keeps the set of text offsets that the
// tokens so far can reach and maps it token by token, so a match costs tokens ×
// text length whatever the pattern, with no backtracking and no recursion. The
// formats differ in two character rules, given by `Rules`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvex::core::wildcard {

enum class Kind : std::uint8_t {
  Literal,      // the bytes literals[start, start + length)
  AnyChar,      // "?": one character
  Class,        // one character that class number `start` holds
  Star,         // "*": any run of characters, stopping at "/" unless "/" is a character
  AnyRun,       // a final "**": any run of characters
  Directories,  // "**/": nothing, or any run ending in "/"
};

struct Token {
  Kind kind;
  std::uint32_t start = 0;   // Literal: offset in the literals; Class: class number
  std::uint32_t length = 0;  // Literal: byte count
};

struct Rules {
  // A character is a UTF-8 sequence, and runs never end inside one; otherwise
  // a character is a byte.
  bool utf8_characters = false;
  // "?", classes and "*" match "/" too; otherwise they never do.
  bool slash_is_character = false;
};

// Whether class number `index` holds `c`: a code point under utf8_characters,
// else a byte value. `context` is what the caller passed to matches().
using ClassTest = bool (*)(const void* context, std::uint32_t index, char32_t c);

// Whether `tokens` match the whole of `text`.
bool matches(std::span<const Token> tokens, std::string_view literals, std::string_view text, Rules rules,
             ClassTest in_class, const void* context);

// The character at byte `i` of `text` (i < text.size()) and its byte length. A
// sequence that is not well-formed UTF-8 counts as its first byte alone, so
// matching never stalls.
char32_t character_at(std::string_view text, std::size_t i, std::size_t* length);

}  // namespace morvex::core::wildcard
