#include "core/secrets/detector.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morvex::core::secrets {
namespace {

constexpr int kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
constexpr std::uint32_t kFold = 0x20202020u;  // ASCII letters to lower case (and some other bytes moved alike)

std::uint32_t load_folded(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w | kFold;
}

std::uint32_t bucket_of(std::uint32_t folded) { return (folded * 0x9E3779B1u) >> (32 - kBucketBits); }

// One trigger's anchor in the index.
struct Entry {
  std::uint32_t anchor = 0;  // the 4 anchor bytes, folded
  std::uint16_t rule = 0;
  std::uint8_t trigger = 0;
  std::uint8_t offset = 0;   // of the anchor within the trigger
};

// The triggers of all rules by the bucket of their anchor, and a bit per
// bucket saying whether any trigger lands there: the fast pass tests the bit
// and looks at the entries only on a hit.
struct Index {
  std::array<std::uint64_t, kBuckets / 64> filter{};
  std::vector<std::uint16_t> first = std::vector<std::uint16_t>(kBuckets + 1);
  std::vector<Entry> entries;
};

Index build_index() {
  std::vector<std::pair<std::uint32_t, Entry>> all;
  const std::span<const Rule> table = rules();
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t t = 0; t < table[r].triggers.size(); ++t) {
      const Trigger& trigger = table[r].triggers[t];
      Entry e;
      e.rule = static_cast<std::uint16_t>(r);
      e.trigger = static_cast<std::uint8_t>(t);
      e.offset = trigger.anchor;
      if (trigger.text.size() >= std::size_t{trigger.anchor} + 4) {
        e.anchor = load_folded(trigger.text.data() + trigger.anchor);
        all.emplace_back(bucket_of(e.anchor), e);
      } else if (trigger.text.size() == 3 && trigger.anchor == 0) {
        // A trigger of three bytes ("hf_", "key") is indexed with each byte a
        // token or a name can go on with.
        std::vector<std::uint32_t> seen;
        for (int c = 0; c < 256; ++c) {
          const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            c == '_' || c == '-' || c == '.' || c == '~' || c == '+' || c == '/' || c == ' ' ||
                            c == '"' || c == '\'' || c == '=' || c == ':' || c == '`' || c == '>' || c == '<' ||
                            c == ')' || c == ']' || c == '\t' || c == '\n' || c == ',' || c == ';';
          if (!word) continue;
          const char bytes[4] = {trigger.text[0], trigger.text[1], trigger.text[2], static_cast<char>(c)};
          e.anchor = load_folded(bytes);
          if (std::find(seen.begin(), seen.end(), e.anchor) != seen.end()) continue;
          seen.push_back(e.anchor);
          all.emplace_back(bucket_of(e.anchor), e);
        }
      }
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Index index;
  for (const auto& [bucket, entry] : all) {
    index.filter[bucket >> 6] |= std::uint64_t{1} << (bucket & 63);
    index.entries.push_back(entry);
  }
  std::size_t k = 0;
  for (std::size_t b = 0; b <= kBuckets; ++b) {
    while (k < all.size() && all[k].first < b) ++k;
    index.first[b] = static_cast<std::uint16_t>(k);
  }
  return index;
}

const Index& index() {
  static const Index built = build_index();
  return built;
}

bool trigger_matches(std::string_view text, std::size_t at, std::string_view trigger, bool ignore_case) {
  if (at + trigger.size() > text.size()) return false;
  if (!ignore_case) return text.compare(at, trigger.size(), trigger) == 0;
  for (std::size_t i = 0; i < trigger.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    char t = trigger[i];
    if (t >= 'A' && t <= 'Z') t = static_cast<char>(t + 32);
    if (c != t) return false;
  }
  return true;
}

// The candidates whose anchor is the window at `pos`.
[[gnu::noinline]] void check_window(std::string_view text, std::size_t pos, std::uint32_t window,
                                    std::uint32_t bucket, const Index& idx, std::vector<Finding>& out) {
  const std::span<const Rule> table = rules();
  for (std::size_t k = idx.first[bucket]; k < idx.first[bucket + 1]; ++k) {
    const Entry& e = idx.entries[k];
    if (e.anchor != window || pos < e.offset) continue;
    const Rule& rule = table[e.rule];
    const std::string_view trigger = rule.triggers[e.trigger].text;
    const std::size_t at = pos - e.offset;
    if (!trigger_matches(text, at, trigger, rule.ignore_case)) continue;
    const std::optional<Span> span = rule.check(Candidate{text, at, trigger, &rule, e.rule});
    if (span && span->end > span->begin) out.push_back(Finding{span->begin, span->end, 0, e.rule});
  }
}

// Sorts, joins overlapping findings, and numbers their lines.
void settle(std::string_view text, std::vector<Finding>& found) {
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.begin < b.begin; });
  const std::span<const Rule> table = rules();
  std::size_t kept = 0;
  for (std::size_t i = 1; i < found.size(); ++i) {
    Finding& last = found[kept];
    const Finding& f = found[i];
    if (f.begin < last.end) {
      if (table[last.rule].generic && !table[f.rule].generic) last.rule = f.rule;
      last.end = std::max(last.end, f.end);
    } else {
      found[++kept] = f;
    }
  }
  found.resize(kept + 1);
  std::size_t line = 1;
  std::size_t pos = 0;
  for (Finding& f : found) {
    line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                                text.begin() + static_cast<std::ptrdiff_t>(f.begin), '\n'));
    pos = f.begin;
    f.line = line;
  }
}

}  // namespace

std::vector<Finding> find_secrets(std::string_view text) {
  std::vector<Finding> found;
  if (text.size() < 4) return found;
  const Index& idx = index();
  const char* data = text.data();
  const std::size_t last = text.size() - 4;
  for (std::size_t i = 0; i <= last; ++i) {
    const std::uint32_t window = load_folded(data + i);
    const std::uint32_t bucket = bucket_of(window);
    if ((idx.filter[bucket >> 6] >> (bucket & 63)) & 1) [[unlikely]] {
      check_window(text, i, window, bucket, idx, found);
    }
  }
  settle(text, found);
  return found;
}

}  // namespace morvex::core::secrets
