// AnalysisMode, what the model is asked to do with every chunk: one of six
// fixed tasks, each with its system prompt, or a custom prompt.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace morvex::core {

class AnalysisMode {
 public:
  enum class Kind : std::uint8_t {
    Summarise,
    Dependencies,
    CodeReview,
    TestGeneration,
    SecurityAudit,
    DocGeneration,
    Custom,
  };

  AnalysisMode() = default;
  static AnalysisMode fixed(Kind kind) { return AnalysisMode(kind, {}); }
  static AnalysisMode custom(std::string prompt) { return AnalysisMode(Kind::Custom, std::move(prompt)); }

  Kind kind() const { return kind_; }
  // The prompt text of a custom mode; empty for the fixed modes.
  const std::string& custom_prompt() const { return custom_prompt_; }

  // The system prompt of this mode as a new text.
  std::string system_prompt() const;

  friend bool operator==(const AnalysisMode&, const AnalysisMode&) = default;

 private:
  AnalysisMode(Kind kind, std::string prompt) : kind_(kind), custom_prompt_(std::move(prompt)) {}
  Kind kind_ = Kind::Summarise;
  std::string custom_prompt_;
};

}  // namespace morvex::core
