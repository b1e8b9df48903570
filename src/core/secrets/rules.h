// The table of secret rules. Each rule has a name (what a finding reports), the
// fixed texts that trigger it (a token prefix such as a key id's first letters,
// or a keyword such as "password"), and a check run where a trigger matched
// that decides whether a secret is there and which bytes it covers. The
// detector finds the triggers with one fast pass; the checks cut false alarms.
// To add a rule, add one row to the table in rules.cc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvex::core::secrets {

// A byte range [begin, end) of the scanned text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Rule;

// Where a trigger of `rule` matched: `text[at, at + trigger.size())` equals the
// trigger (ignoring ASCII case when the rule says so).
struct Candidate {
  std::string_view text;
  std::size_t at = 0;
  std::string_view trigger;
  const Rule* rule = nullptr;
};

// The bytes of the secret, or nothing when the candidate is a false alarm.
using Check = std::optional<Span> (*)(const Candidate& candidate);

struct Trigger {
  std::string_view text;
  // The fast pass looks for 4 bytes of the trigger starting here: a part rarer
  // in code than the trigger's first bytes.
  std::uint8_t anchor = 0;
};

struct Rule {
  std::string_view name;
  std::array<Trigger, 24> triggers{};  // the used ones first, then empty texts
  bool ignore_case = false;            // triggers match in any ASCII case
  // Keyword rules (password = "...") give way to a token rule that finds the
  // same bytes, whose name says more.
  bool generic = false;
  // The token after the trigger, for the common check of prefixed tokens.
  std::uint8_t body_classes = 0;
  std::uint16_t min_body = 0;
  std::uint16_t max_body = 0;
  Check check = nullptr;
};

// Every rule, in a fixed order; a finding names its rule by index.
std::span<const Rule> rules();

inline std::string_view rule_name(std::size_t index) { return rules()[index].name; }

}  // namespace morvex::core::secrets
