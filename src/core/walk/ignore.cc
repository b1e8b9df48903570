// The pattern format of ignore files: parsing a line and matching it.
#include "core/walk/ignore.h"

#include <array>
#include <cstring>

namespace morvex::core::ignore {
namespace {

constexpr wildcard::Rules kRules{.utf8_characters = false, .slash_is_character = false};

bool is_ascii_in_class(std::string_view name, unsigned char c, bool* known) {
  *known = true;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  *known = false;
  return false;
}

// Parses the bracket expression starting at text[*pos] == '[' into `set`,
// leaving *pos after its closing "]". Returns an empty text on success, else
// the fault.
std::string parse_class(std::string_view text, std::size_t* pos, std::bitset<256>* set) {
  std::size_t j = *pos + 1;
  bool negated = false;
  if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
    negated = true;
    ++j;
  }
  int previous = -1;  // the last single byte, which may start a range
  bool first = true;
  for (;;) {
    if (j >= text.size()) return "unclosed character class";
    const auto c = static_cast<unsigned char>(text[j]);
    if (c == ']' && !first) {
      ++j;
      break;
    }
    first = false;
    if (c == '\\') {
      if (++j >= text.size()) return "unclosed character class";
      const auto escaped = static_cast<unsigned char>(text[j]);
      set->set(escaped);
      previous = escaped;
      ++j;
    } else if (c == '-' && previous >= 0 && j + 1 < text.size() && text[j + 1] != ']') {
      ++j;
      auto high = static_cast<unsigned char>(text[j]);
      if (high == '\\') {
        if (++j >= text.size()) return "unclosed character class";
        high = static_cast<unsigned char>(text[j]);
      }
      for (int b = previous; b <= high; ++b) set->set(static_cast<std::size_t>(b));
      previous = -1;
      ++j;
    } else if (c == '[' && j + 1 < text.size() && text[j + 1] == ':') {
      const std::size_t name_start = j + 2;
      std::size_t close = name_start;
      while (close < text.size() && text[close] != ']') ++close;
      if (close >= text.size()) return "unclosed character class";
      if (close < name_start + 1 || text[close - 1] != ':') {
        // No ":]": the "[" is an ordinary member.
        set->set('[');
        previous = '[';
        ++j;
        continue;
      }
      const std::string_view name = text.substr(name_start, close - 1 - name_start);
      bool known = true;
      for (int b = 0; b < 128; ++b) {
        if (is_ascii_in_class(name, static_cast<unsigned char>(b), &known)) set->set(static_cast<std::size_t>(b));
        if (!known) return "unknown character class [:" + std::string(name) + ":]";
      }
      previous = -1;
      j = close + 1;
    } else {
      set->set(c);
      previous = c;
      ++j;
    }
  }
  if (negated) set->flip();
  *pos = j;
  return {};
}

// Drops trailing spaces that no backslash protects, as git does.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (line[i] == '\\') {
      if (++i == line.size()) return line;  // a trailing backslash keeps everything
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  if (last_space != std::string_view::npos) end = last_space;
  return line.substr(0, end);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pattern

Result<std::optional<Pattern>> Pattern::parse(std::string_view line) { return parse(line, Form::FileLine); }

Result<std::optional<Pattern>> Pattern::parse_glob(std::string_view glob) { return parse(glob, Form::Glob); }

Result<std::optional<Pattern>> Pattern::parse(std::string_view line, Form form) {
  const bool file_line = form == Form::FileLine;
  if (line.empty() || (file_line && line[0] == '#')) return std::optional<Pattern>();
  line = trim_trailing_spaces(line);
  Pattern p;
  if (file_line && !line.empty() && line[0] == '!') {
    p.negated_ = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.directory_only_ = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return std::optional<Pattern>();
  p.basename_only_ = line.find('/') == std::string_view::npos;
  if (line[0] == '/') line.remove_prefix(1);

  auto add_literal = [&p](char c) {
    if (p.tokens_.empty() || p.tokens_.back().kind != Kind::Literal) {
      p.tokens_.push_back({Kind::Literal, static_cast<std::uint32_t>(p.literals_.size()), 0});
    }
    p.literals_.push_back(c);
    ++p.tokens_.back().length;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 == line.size()) return Error("trailing backslash");
      add_literal(line[i + 1]);
      i += 2;
    } else if (c == '?') {
      p.tokens_.push_back({Kind::AnyChar});
      ++i;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < line.size() && line[j] == '*') ++j;
      // Two or more stars make "**" only as a whole component; elsewhere they
      // are one "*".
      const bool whole_component = j - i >= 2 && (i == 0 || line[i - 1] == '/');
      if (whole_component && j == line.size()) {
        p.tokens_.push_back({Kind::AnyRun});
        i = j;
      } else if (whole_component && line[j] == '/') {
        p.tokens_.push_back({Kind::Directories});
        i = j + 1;
      } else if (whole_component && line[j] == '\\' && j + 1 < line.size() && line[j + 1] == '/') {
        p.tokens_.push_back({Kind::AnyRun});  // the escaped "/" follows as a literal
        i = j;
      } else {
        p.tokens_.push_back({Kind::Star});
        i = j;
      }
    } else if (c == '[') {
      std::bitset<256> set;
      std::string fault = parse_class(line, &i, &set);
      if (!fault.empty()) return Error(std::move(fault));
      p.tokens_.push_back({Kind::Class, static_cast<std::uint32_t>(p.classes_.size())});
      p.classes_.push_back(set);
    } else {
      add_literal(c);
      ++i;
    }
  }

  if (p.tokens_.size() == 1 && p.tokens_[0].kind == Kind::Literal) {
    p.shape_ = Shape::Exact;
  } else if (p.basename_only_ && p.tokens_.size() == 2 && p.tokens_[0].kind == Kind::Star &&
             p.tokens_[1].kind == Kind::Literal) {
    p.shape_ = Shape::EndsWith;
  }
  return std::optional<Pattern>(std::move(p));
}

bool Pattern::matches(std::string_view path, std::string_view basename) const {
  const std::string_view text = basename_only_ ? basename : path;
  switch (shape_) {
    case Shape::Exact:
      return text == literals_;
    case Shape::EndsWith:
      return text.size() >= literals_.size() && text.substr(text.size() - literals_.size()) == literals_;
    case Shape::General:
      break;
  }
  return matches_tokens(text);
}

bool Pattern::matches_tokens(std::string_view text) const {
  const auto in_class = [](const void* classes, std::uint32_t index, char32_t c) {
    return (*static_cast<const std::vector<std::bitset<256>>*>(classes))[index].test(c);
  };
  return wildcard::matches(tokens_, literals_, text, kRules, in_class, &classes_);
}

// ---------------------------------------------------------------------------
// PatternList

PatternList PatternList::parse(std::string_view text) {
  PatternList list;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto pattern = Pattern::parse(line);
    if (pattern.ok() && pattern->has_value()) list.patterns_.push_back(std::move(**pattern));
  }
  return list;
}

Status PatternList::add_glob(std::string_view glob) {
  auto pattern = Pattern::parse_glob(glob);
  if (!pattern.ok()) return pattern.error();
  if (pattern->has_value()) patterns_.push_back(std::move(**pattern));
  return ok_status();
}

Match PatternList::matched(std::string_view path, bool is_dir) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->directory_only() && !is_dir) continue;
    if (it->matches(path, basename)) return it->negated() ? Match::Whitelist : Match::Ignore;
  }
  return Match::None;
}

}  // namespace morvex::core::ignore
