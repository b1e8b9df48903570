/*
 * Runs each sample through stated_severity twice, as plain text and in a JSON-escaped form built
 * here, and expects the same level both times. A last check covers an escaped backslash that
 * stands before an "n".
 */
#include "core/base/severity.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core {
namespace {

struct Case {
  std::string text;
  std::optional<Severity> expected;
};

TEST(StatedSeverity, ReadsTheSameInPlainAndEscapedForm) {
  // The low-then-info sample expects Low, which shows that the highest level wins rather than the
  // last one stated.
  const Case cases[] = {
      {"Severity: high", Severity::High},
      {"## Review\n\n**Severity:** medium\n", Severity::Medium},
      {"intro\r\n- __SEVERITY__: Critical\r\n", Severity::Critical},
      {"Severity: low\nSeverity: info", Severity::Low},
      {"> severity : none", Severity::None},
      {"x Severity: high", std::nullopt},
      {"Severity: highest", std::nullopt},
      {"Severity:", std::nullopt},
      {"\"quoted\" \\ Severity: high", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stated_severity(c.text), c.expected) << c.text;
    // The JSON-escaped form of the same text.
    std::string escaped;
    // Escapes just the four special characters the samples contain; a sample with another control
    // character would need its own branch.
    for (const char ch : c.text) {
      if (ch == '\n') escaped += "\\n";
      else if (ch == '\r') escaped += "\\r";
      else if (ch == '"') escaped += "\\\"";
      else if (ch == '\\') escaped += "\\\\";
      else escaped += ch;
    }
    EXPECT_EQ(stated_severity(escaped, true), c.expected) << escaped;
  }
  // An escaped backslash before "n" is no line break.
  EXPECT_EQ(stated_severity("a \\\\nSeverity: high", true), std::nullopt);
}

}  // namespace
}  // namespace morvex::core
