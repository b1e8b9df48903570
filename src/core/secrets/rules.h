// The table of secret rules. Each rule has a name (what a finding reports), the
// fixed texts that trigger it (a token prefix such as a key id's first letters,
// or a keyword such as "password"), and a check run where a trigger matched
// that decides whether a secret is there and which bytes it covers. The
// detector finds the triggers with one fast pass; the checks cut false alarms.
// The rows live in one file per family of providers (rules_<family>.cc); a
// token's form is written as a shape (see shape.h), checked only where one of
// its triggers matched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/secrets/shape.h"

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
  std::uint16_t rule_index = 0;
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
  // The token's form (shape.h notation), for the checks that use one.
  std::string_view shape{};
  // Where the shape starts: this many bytes before the trigger (a trigger
  // inside the token, such as the "Q~" of a client secret).
  std::uint8_t lead = 0;
  // Bits per byte the secret must reach; 0 for none. Kept for formats whose
  // fixed part is short or a common word, where a value of the right form can
  // still be a name or a hash.
  float min_entropy = 0;
  // The bounds of a body for the few checks that take no shape.
  std::uint16_t min_body = 0;
  std::uint16_t max_body = 0;
  Check check = nullptr;
};

// Every rule, in a fixed order; a finding names its rule by index.
std::span<const Rule> rules();

// The compiled shape of rule `index` (empty for a rule without one).
const Shape& rule_shape(std::size_t index);

inline std::string_view rule_name(std::size_t index) { return rules()[index].name; }

}  // namespace morvex::core::secrets
