#include "core/walk/glob.h"

#include <array>
#include <cstring>

namespace morvex::core::glob {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at `text[i]`. A byte that does not start a well-formed
// sequence decodes as itself with length 1, so matching never stalls.
char32_t decode(std::string_view text, std::size_t i, std::size_t* length) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t need = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    *length = 1;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
  }
  if (need == 0 || i + need >= text.size()) {
    *length = 1;
    return b0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (!is_continuation(b)) {
      *length = 1;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *length = need + 1;
  return cp;
}

// Reachable positions of the matcher: one flag per text offset, on the stack
// for ordinary path lengths.
class PositionSet {
 public:
  explicit PositionSet(std::size_t size) : size_(size) {
    if (size_ <= kInline) {
      data_ = inline_.data();
    } else {
      heap_.resize(size_);
      data_ = heap_.data();
    }
    clear();
  }
  void clear() { std::memset(data_, 0, size_); }
  unsigned char& operator[](std::size_t i) { return data_[i]; }
  unsigned char operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t kInline = 512;
  std::size_t size_;
  unsigned char* data_;
  std::array<unsigned char, kInline> inline_;
  std::vector<unsigned char> heap_;
};

}  // namespace

bool Pattern::CharClass::contains(char32_t c) const {
  bool in = false;
  for (const auto& [lo, hi] : ranges) {
    if (c >= lo && c <= hi) {
      in = true;
      break;
    }
  }
  return in != negated;
}

std::optional<Pattern> Pattern::compile(std::string_view text) {
  Pattern p;
  auto add_literal = [&p](std::string_view bytes) {
    if (!p.tokens_.empty() && p.tokens_.back().kind == Kind::Literal) {
      p.tokens_.back().length += static_cast<std::uint32_t>(bytes.size());
    } else {
      p.tokens_.push_back({Kind::Literal, static_cast<std::uint32_t>(p.literals_.size()),
                           static_cast<std::uint32_t>(bytes.size())});
    }
    p.literals_.append(bytes);
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      std::size_t run = 0;
      while (i + run < text.size() && text[i + run] == '*') ++run;
      if (run > 2) return std::nullopt;
      if (run == 1) {
        p.tokens_.push_back({Kind::AnyRun});
        i += 1;
        continue;
      }
      const bool starts_component = i == 0 || text[i - 1] == '/';
      const bool ends_component = i + 2 == text.size() || text[i + 2] == '/';
      if (!starts_component || !ends_component) return std::nullopt;
      if (i + 2 == text.size()) {
        p.tokens_.push_back({Kind::AnyRun});
        i += 2;
      } else {
        p.tokens_.push_back({Kind::Directories});
        i += 3;  // the "/" after "**" belongs to the token
      }
    } else if (c == '?') {
      p.tokens_.push_back({Kind::AnyChar});
      ++i;
    } else if (c == '[') {
      CharClass cls;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        cls.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < text.size()) {
        std::size_t len = 0;
        const char32_t lo = decode(text, j, &len);
        if (lo == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        j += len;
        if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
          std::size_t hi_len = 0;
          const char32_t hi = decode(text, j + 1, &hi_len);
          if (hi < lo) return std::nullopt;
          cls.ranges.emplace_back(lo, hi);
          j += 1 + hi_len;
        } else {
          cls.ranges.emplace_back(lo, lo);
        }
      }
      if (!closed) return std::nullopt;
      p.tokens_.push_back({Kind::Class, static_cast<std::uint32_t>(p.classes_.size())});
      p.classes_.push_back(std::move(cls));
      i = j;
    } else {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '*' && text[j] != '?' && text[j] != '[') ++j;
      add_literal(text.substr(i, j - i));
      i = j;
    }
  }
  return p;
}

bool Pattern::matches(std::string_view text) const {
  const std::size_t n = text.size();
  // Fast path: a pattern without wildcards is a plain comparison.
  if (tokens_.empty()) return n == 0;
  if (tokens_.size() == 1 && tokens_[0].kind == Kind::Literal) return text == literals_;

  // reach[i]: the tokens so far can match text[0, i). Each token maps the set of
  // reachable offsets to the next one, so the cost is tokens × length whatever
  // the pattern, with no backtracking.
  PositionSet a(n + 1), b(n + 1);
  PositionSet* reach = &a;
  PositionSet* next = &b;
  (*reach)[0] = 1;
  for (const Token& token : tokens_) {
    next->clear();
    bool any = false;
    switch (token.kind) {
      case Kind::Literal: {
        const char* lit = literals_.data() + token.start;
        const std::size_t len = token.length;
        for (std::size_t i = 0; i + len <= n; ++i) {
          if ((*reach)[i] && std::memcmp(text.data() + i, lit, len) == 0) {
            (*next)[i + len] = 1;
            any = true;
          }
        }
        break;
      }
      case Kind::AnyChar:
      case Kind::Class: {
        for (std::size_t i = 0; i < n; ++i) {
          if (!(*reach)[i]) continue;
          std::size_t len = 0;
          const char32_t c = decode(text, i, &len);
          if (token.kind == Kind::Class && !classes_[token.start].contains(c)) continue;
          (*next)[i + len] = 1;
          any = true;
        }
        break;
      }
      case Kind::AnyRun: {
        bool on = false;
        for (std::size_t i = 0; i <= n; ++i) {
          on = on || (*reach)[i];
          // Only character boundaries: a run never ends inside a character.
          if (on && (i == n || !is_continuation(static_cast<unsigned char>(text[i])))) {
            (*next)[i] = 1;
            any = true;
          }
        }
        break;
      }
      case Kind::Directories: {
        bool seen = false;
        for (std::size_t j = 0; j <= n; ++j) {
          if ((*reach)[j] || (seen && text[j - 1] == '/')) {
            (*next)[j] = 1;
            any = true;
          }
          seen = seen || (*reach)[j];
        }
        break;
      }
    }
    if (!any) return false;
    std::swap(reach, next);
  }
  return (*reach)[n] != 0;
}

std::vector<Pattern> compile_all(const std::vector<std::string>& texts) {
  std::vector<Pattern> patterns;
  patterns.reserve(texts.size());
  for (const std::string& text : texts) {
    if (auto pattern = Pattern::compile(text)) patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

bool matches_any(const std::vector<Pattern>& patterns, std::string_view text) {
  for (const Pattern& pattern : patterns) {
    if (pattern.matches(text)) return true;
  }
  return false;
}

}  // namespace morvex::core::glob
