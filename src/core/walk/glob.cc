#include "core/walk/glob.h"

namespace morvex::core::glob {
namespace {

constexpr wildcard::Rules kRules{.utf8_characters = true, .slash_is_character = true};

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
        const char32_t lo = wildcard::character_at(text, j, &len);
        if (lo == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        j += len;
        if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
          std::size_t hi_len = 0;
          const char32_t hi = wildcard::character_at(text, j + 1, &hi_len);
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
  const auto in_class = [](const void* classes, std::uint32_t index, char32_t c) {
    return (*static_cast<const std::vector<CharClass>*>(classes))[index].contains(c);
  };
  return wildcard::matches(tokens_, literals_, text, kRules, in_class, &classes_);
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
