#include "core/chunk/unit_walk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvex::core::chunker::complete {
namespace {

// The words each unit kind of the language table and its context statement
// start with. Only Go's are used: in the other languages where every unit has
// a word of its own (Rust, Ruby, Python), the pass over the text and the
// cursor cost more than the fast walk of the whole tree saves, as measured on
// the bench corpus.
constexpr std::string_view kGoWords[] = {"func", "type", "const", "var", "package"};

struct Row {
  std::string_view language;
  std::span<const std::string_view> words;
};
constexpr Row kRows[] = {{"go", kGoWords}};

}  // namespace

std::span<const std::string_view> unit_words(std::string_view language) {
  for (const Row& row : kRows) {
    if (row.language == language) return row.words;
  }
  return {};
}

WordIndex::WordIndex(std::string_view text, std::span<const std::string_view> words) {
  // One pass over the text: the words that may start at each byte, by that byte.
  std::array<std::uint16_t, 256> starting{};
  const std::size_t count = std::min<std::size_t>(words.size(), 16);
  for (std::size_t w = 0; w < count; ++w) starting[static_cast<unsigned char>(words[w].front())] |= 1u << w;
  const char* data = text.data();
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint16_t maybe = starting[static_cast<unsigned char>(data[at])];
    while (maybe != 0) {
      const int w = __builtin_ctz(maybe);
      maybe &= static_cast<std::uint16_t>(maybe - 1);
      const std::string_view word = words[static_cast<std::size_t>(w)];
      if (text.size() - at >= word.size() && std::memcmp(data + at, word.data(), word.size()) == 0) {
        found_.push_back({at, at + word.size()});
      }
    }
  }
}

bool WordIndex::any_within(std::size_t begin, std::size_t end) const {
  auto it = std::lower_bound(found_.begin(), found_.end(), begin,
                             [](const Occurrence& o, std::size_t at) { return o.begin < at; });
  // Words are short: only those beginning just before `end` can reach past it.
  for (; it != found_.end() && it->begin < end; ++it) {
    if (it->end <= end) return true;
  }
  return false;
}

void visit_worded_nodes(const TSTree* tree, const bool* wanted, const bool* entered, std::uint32_t symbol_count,
                        const WordIndex& words, morvex_node_visitor visit, morvex_walk_stopped stopped,
                        void* context) {
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  std::uint32_t until_asked = MORVEX_WALK_STOP_INTERVAL;
  for (;;) {
    if (stopped != nullptr && --until_asked == 0) {
      if (stopped(context)) break;
      until_asked = MORVEX_WALK_STOP_INTERVAL;
    }
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    const TSSymbol symbol = ts_node_symbol(node);
    if (symbol < symbol_count && wanted[symbol]) visit(context, node);
    const bool may_hold = ts_node_child_count(node) != 0 &&
                          (ts_node_has_error(node) ||
                           ((symbol >= symbol_count || entered[symbol]) &&
                            words.any_within(ts_node_start_byte(node), ts_node_end_byte(node))));
    if (may_hold && ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace morvex::core::chunker::complete
