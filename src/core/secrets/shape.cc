#include "core/secrets/shape.h"

#include <algorithm>

namespace morvex::core::secrets {
namespace {

constexpr std::uint16_t kOpenEnded = 4096;  // the bound of {m,}, + and *
constexpr std::size_t kStepLimit = 20000;   // backtracking steps per match

std::bitset<256> word_bytes() {
  std::bitset<256> set;
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') set.set(c);
  }
  return set;
}

std::bitset<256> digit_bytes() {
  std::bitset<256> set;
  for (int c = '0'; c <= '9'; ++c) set.set(c);
  return set;
}

void add_byte(std::bitset<256>& set, unsigned char c, bool ignore_case) {
  set.set(c);
  if (ignore_case && c >= 'a' && c <= 'z') set.set(c - 32);
  if (ignore_case && c >= 'A' && c <= 'Z') set.set(c + 32);
}

class Parser {
 public:
  Parser(std::string_view text, bool ignore_case) : text_(text), ignore_case_(ignore_case) {}

  bool parse_sequence(Shape& out) {
    while (pos_ < text_.size() && text_[pos_] != '|' && text_[pos_] != ')') {
      ShapeNode node;
      if (!parse_atom(node) || !parse_repeat(node)) return false;
      out.push_back(std::move(node));
    }
    return true;
  }

  bool done() const { return pos_ == text_.size(); }

 private:
  bool parse_atom(ShapeNode& node) {
    const char c = text_[pos_++];
    if (c == '(') {
      node.kind = ShapeNode::kGroup;
      for (;;) {
        Shape alternative;
        if (!parse_sequence(alternative) || pos_ >= text_.size()) return false;
        node.alternatives.push_back(std::move(alternative));
        if (text_[pos_++] == ')') return true;
      }
    }
    if (c == '[') return parse_class(node.bytes);
    if (c == '\\') return parse_escape(node.bytes);
    if (c == '{' || c == '}' || c == ']' || c == '*' || c == '+' || c == '?') return false;
    add_byte(node.bytes, static_cast<unsigned char>(c), ignore_case_);
    return true;
  }

  bool parse_escape(std::bitset<256>& set) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    if (c == 'w') {
      set |= word_bytes();
    } else if (c == 'd') {
      set |= digit_bytes();
    } else {
      add_byte(set, static_cast<unsigned char>(c), ignore_case_);
    }
    return true;
  }

  bool parse_class(std::bitset<256>& set) {
    while (pos_ < text_.size() && text_[pos_] != ']') {
      if (text_[pos_] == '\\') {
        ++pos_;
        if (!parse_escape(set)) return false;
        continue;
      }
      const unsigned char first = static_cast<unsigned char>(text_[pos_++]);
      if (pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] != ']') {
        const unsigned char last = static_cast<unsigned char>(text_[pos_ + 1]);
        pos_ += 2;
        if (last < first) return false;
        for (unsigned c = first; c <= last; ++c) add_byte(set, static_cast<unsigned char>(c), ignore_case_);
      } else {
        add_byte(set, first, ignore_case_);
      }
    }
    if (pos_ >= text_.size()) return false;
    ++pos_;  // ']'
    return set.any();
  }

  bool parse_number(std::uint16_t& out) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && digits < 5) {
      value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
      ++digits;
    }
    out = static_cast<std::uint16_t>(std::min<unsigned>(value, kOpenEnded));
    return digits > 0;
  }

  bool parse_repeat(ShapeNode& node) {
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    if (c == '?' || c == '*' || c == '+') {
      ++pos_;
      node.min = c == '+' ? 1 : 0;
      node.max = c == '?' ? 1 : kOpenEnded;
      return true;
    }
    if (c != '{') return true;
    ++pos_;
    if (!parse_number(node.min)) return false;
    node.max = node.min;
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      if (!parse_number(node.max)) node.max = kOpenEnded;
    }
    if (pos_ >= text_.size() || text_[pos_] != '}' || node.max < node.min) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  bool ignore_case_;
  std::size_t pos_ = 0;
};

// The rest of a match: node `index` of `seq` on, then whatever `next` holds.
// A group's repetition is a frame of its own that counts its rounds.
struct Frame {
  const Shape* seq = nullptr;
  std::size_t index = 0;
  const Frame* next = nullptr;
  const ShapeNode* group = nullptr;  // set on a repetition frame
  std::uint16_t rounds = 0;
  std::size_t round_start = 0;
};

struct Matcher {
  std::string_view text;
  ShapeBoundary accept;
  std::size_t steps = 0;
  std::size_t end = 0;

  bool run(const Frame* f, std::size_t pos) {
    if (++steps > kStepLimit) return false;
    if (f == nullptr) {
      if (!accept(text, pos)) return false;
      end = pos;
      return true;
    }
    if (f->group != nullptr) return repeat(*f, pos);
    if (f->index == f->seq->size()) return run(f->next, pos);
    const ShapeNode& node = (*f->seq)[f->index];
    const Frame after{f->seq, f->index + 1, f->next};
    if (node.kind == ShapeNode::kGroup) {
      const Frame rep{nullptr, 0, &after, &node, 0, pos};
      return repeat(rep, pos);
    }
    std::size_t n = 0;
    while (n < node.max && pos + n < text.size() && node.bytes.test(static_cast<unsigned char>(text[pos + n]))) ++n;
    if (n < node.min) return false;
    for (std::size_t k = n + 1; k-- > node.min;) {
      if (run(&after, pos + k)) return true;
    }
    return false;
  }

  // Another round of the group first, then leaving it once enough rounds ran.
  bool repeat(const Frame& rep, std::size_t pos) {
    const ShapeNode& group = *rep.group;
    const bool progressed = rep.rounds == 0 || pos > rep.round_start;
    if (rep.rounds < group.max && progressed) {
      const Frame again{nullptr, 0, rep.next, &group, static_cast<std::uint16_t>(rep.rounds + 1), pos};
      for (const Shape& alternative : group.alternatives) {
        const Frame inside{&alternative, 0, &again};
        if (run(&inside, pos)) return true;
      }
    }
    return rep.rounds >= group.min && run(rep.next, pos);
  }
};

}  // namespace

Shape compile_shape(std::string_view notation, bool ignore_case) {
  Shape shape;
  Parser parser(notation, ignore_case);
  if (!parser.parse_sequence(shape) || !parser.done()) return {};
  return shape;
}

std::size_t match_shape(const Shape& shape, std::string_view text, std::size_t pos, ShapeBoundary accept) {
  if (shape.empty() || pos >= text.size()) return 0;
  Matcher m{text, accept};
  const Frame start{&shape, 0, nullptr};
  if (!m.run(&start, pos) || m.end <= pos) return 0;
  return m.end;
}

bool token_ends(std::string_view text, std::size_t end) {
  if (end >= text.size()) return true;
  const unsigned char c = static_cast<unsigned char>(text[end]);
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return !alnum && c != '_';
}

}  // namespace morvex::core::secrets
