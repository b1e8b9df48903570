/*
 * Turns an analysis mode into its system prompt: a custom mode gives back its own text, while a
 * fixed mode uses its kind as an index into a table of prompts. Table and enum are tied by
 * position alone, so a new fixed kind must stand before Custom and have its prompt at the same
 * place in the table.
 */
#include "core/base/analysis_mode.h"

#include <string_view>

namespace morvex::core {
namespace {

// One prompt per fixed mode, in the order of AnalysisMode::Kind. Each is a single
// line of ASCII with no trailing space or newline.
constexpr std::string_view kFixedPrompts[] = {
    // Summarise
    "You are a code analyst. For the given code chunk, provide a concise summary of what it does, its inputs, "
    "outputs, and any notable patterns or concerns. Be specific and technical.",
    // Dependencies
    "You are a dependency analyst. For the given code chunk, identify: 1) What external modules/functions it "
    "depends on 2) What other parts of the codebase likely depend on it 3) The coupling level (tight/loose) and "
    "suggestions for improvement.",
    // CodeReview
    "You are a senior code reviewer. Review the given code chunk for: 1) Bugs and logic errors 2) Code smells and "
    "anti-patterns 3) Missing error handling 4) Performance concerns 5) Suggestions for improvement. Be specific "
    "with line references.",
    // TestGeneration
    "You are a test engineer. For the given code chunk, generate comprehensive unit tests that cover: happy paths, "
    "edge cases, error conditions, and boundary values. Use the appropriate test framework for the language. "
    "Output only the test code.",
    // SecurityAudit
    "You are a security auditor. Analyse the given code chunk for: 1) Injection vulnerabilities (SQL, command, XSS) "
    "2) Authentication/authorization issues 3) Secrets or credentials in code 4) Unsafe patterns 5) OWASP Top 10 "
    "vulnerabilities. Rate severity: critical/high/medium/low/info.",
    // DocGeneration
    "You are a documentation writer. Generate language-appropriate inline documentation for the given code chunk: "
    "- TypeScript/JavaScript: JSDoc /** */ blocks - Python: Google-style docstrings - Rust: /// rustdoc comments - "
    "Java: Javadoc /** */ blocks Output the documented code.",
};
// Custom comes last in the enum, so its value, 6, is the number of fixed kinds. A missing or extra
// prompt stops the build, but two swapped prompts would pass, as only the count is compared.
static_assert(std::size(kFixedPrompts) == static_cast<std::size_t>(AnalysisMode::Kind::Custom));

}  // namespace

std::string AnalysisMode::system_prompt() const {
  // Custom must leave here, as its value is one past the table's last index. Its text is returned
  // unchanged, even when empty.
  if (kind_ == Kind::Custom) return custom_prompt_;
  return std::string(kFixedPrompts[static_cast<std::size_t>(kind_)]);
}

}  // namespace morvex::core
