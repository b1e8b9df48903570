// Config, the settings of one analyser, parsed once from the constructor's JSON
// text and only read afterwards. Every key is optional: "{}" and "[]" are whole
// configurations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/analysis_mode.h"
#include "core/base/error.h"
#include "core/base/languages.h"

namespace morvex::core {

std::string default_chunk_by();
std::string default_model();
std::vector<std::string> default_outputs();
std::string default_output_dir();

// What a scan does about secrets in the code it sends: Off (no check), Keep
// (report them), Redact (report, and replace each in the request text by a
// marker naming its rule), Skip (report, and send no request for a chunk that
// holds one).
enum class SecretsMode : std::uint8_t { Off, Keep, Redact, Skip };

// How files are cut: Definitions, one chunk per listed definition (or one for
// the whole file); Complete, every line in exactly one chunk of a bounded size
// (core/chunk/complete_chunker.h).
enum class Chunking : std::uint8_t { Definitions, Complete };

inline constexpr std::uint32_t kDefaultMaxChunkTokens = 4000;
inline constexpr std::uint32_t kDefaultMinChunkTokens = 100;

inline constexpr std::uint64_t kDefaultMaxFileSize = std::uint64_t{32} << 20;  // 32 MiB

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
  // Object form only: "keep", "redact" or "skip"; absent is Off.
  SecretsMode secrets = SecretsMode::Off;
  // Object form only. The largest file a scan reads, in bytes; 0 means no
  // limit. A larger file is left out with a warning: real source files stay far
  // below the default, while a huge generated or data file would need memory
  // many times its size to parse.
  std::uint64_t max_file_size = kDefaultMaxFileSize;
  // Leave generated and minified files out of a scan (core/chunk/generated.h).
  // Object form only.
  bool skip_generated = false;
  // Object form only: "definitions" (absent) or "complete".
  Chunking chunking = Chunking::Definitions;
  // Object form only, read by the complete chunking: a unit above
  // max_chunk_tokens estimated tokens is split, and neighbours below
  // min_chunk_tokens are merged. max_chunk_tokens is at least 1 and at least
  // min_chunk_tokens.
  std::uint32_t max_chunk_tokens = kDefaultMaxChunkTokens;
  std::uint32_t min_chunk_tokens = kDefaultMinChunkTokens;
  // Object form only: which languages a scan reads ("languages": "all" or
  // ["c", "cpp"]) and whether ".h" is C (default) or C++ ("header_language").
  // Absent, the first eight rows of the language table by their own extensions.
  languages::Choice languages = languages::Choice::by_default();
  // Object form only: the walk leaves out, inside a git work tree or not, the
  // folders that hold other projects' or built code (node_modules, a virtual
  // environment, a build folder beside its manifest ...) and lock files, and
  // reads .morvexignore files (walk/default_ignores.h).
  bool default_ignores = false;

  friend bool operator==(const Config&, const Config&) = default;
};

// Parses the configuration JSON (object or array form). The error message is the
// JSON reader's, with its position.
Result<Config> parse_config(std::string_view text);

}  // namespace morvex::core
