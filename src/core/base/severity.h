// The severity an analysis states for itself, read from a line such as
// "Severity: high" or "**Severity:** medium" (any case), and the order of the
// six levels from "none" up to "critical".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvex::core {

// In rising order, so that levels compare as their severity.
enum class Severity : std::uint8_t { None, Info, Low, Medium, High, Critical };

// "none", "info", "low", "medium", "high", "critical".
std::string_view json_name(Severity severity);
// The level named exactly (lower case) by `name`, or none.
std::optional<Severity> severity_named(std::string_view name);

// The most severe level that a line of `text` states: a line that starts
// (after spaces, list marks, "#", ">" and emphasis) with "severity", in any
// case, then ":" (emphasis marks may stand around either), then one of the six
// level names in any case, as a whole word. None when no line does.
// `escaped`: the text is in its JSON-escaped form, where a line break is the
// two characters "\n" (or "\r").
std::optional<Severity> stated_severity(std::string_view text, bool escaped = false);

}  // namespace morvex::core
