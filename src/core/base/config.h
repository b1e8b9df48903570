// Config, the settings of one analyser, parsed once from the constructor's JSON
// text and only read afterwards. Every key is optional: "{}" and "[]" are whole
// configurations. AnalysisMode picks the system prompt of every request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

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

  // The system prompt of this mode as a new text (defined with the prompts, in batch_builder).
  std::string system_prompt() const;

  friend bool operator==(const AnalysisMode&, const AnalysisMode&) = default;

 private:
  AnalysisMode(Kind kind, std::string prompt) : kind_(kind), custom_prompt_(std::move(prompt)) {}
  Kind kind_ = Kind::Summarise;
  std::string custom_prompt_;
};

std::string default_chunk_by();
std::string default_model();
std::vector<std::string> default_outputs();
std::string default_output_dir();

struct Config {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::string chunk_by = default_chunk_by();
  std::string model = default_model();
  std::uint32_t max_tokens = 512;
  AnalysisMode analysis_mode;
  // Parsed and kept, but read by no operation: formats come from each render call.
  std::vector<std::string> outputs = default_outputs();
  std::string output_dir = default_output_dir();

  friend bool operator==(const Config&, const Config&) = default;
};

// Parses the configuration JSON (object or array form). The error message is the
// JSON reader's, with its position.
Result<Config> parse_config(std::string_view text);

}  // namespace morvex::core
