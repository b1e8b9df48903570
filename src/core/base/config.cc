/*
 * Turns the configuration text into a Config in one pass, starting from the defaults and
 * overwriting a member when its key is read. The JSON reader matches keys against a table of names
 * and calls back with the position of the field, and the callback reads the value into the
 * matching member, using small helpers for values that are names, language lists or modes. The
 * first failure ends the parse and is returned as the error. Rules that tie two members together
 * are checked last, once the whole text has been read.
 */
#include "core/base/config.h"

#include <array>

#include "core/base/json/reader.h"

namespace morvex::core {
namespace {

// The array form holds the first eight members in this order; members after
// them can be given only in the object form.
constexpr std::array<std::string_view, 17> kFields = {
    "include",          "exclude",          "chunk_by",         "model",           "max_tokens",
    "analysis_mode",    "outputs",          "output_dir",       "secrets",         "max_file_size",
    "skip_generated",   "chunking",         "max_chunk_tokens", "min_chunk_tokens", "languages",
    "header_language",  "default_ignores"};
constexpr std::size_t kArrayFields = 8;

// A name's position in kFields is also its case number in parse_config, so the two must change
// together. Nothing is required and the array may be empty, which lets "{}" and "[]" through.
const json::StructSpec kConfigSpec{
    .name = "Config", .fields = kFields, .required = 0, .array_min = 0, .array_max = kArrayFields};

// The secrets policies by name, in the order of SecretsMode after Off.
constexpr std::array<std::string_view, 3> kSecretsModes = {"keep", "redact", "skip"};

// Off has no name and can be had only by leaving the key out, hence the shift by one: "redact" is
// index 1 and becomes 2, SecretsMode::Redact.
Status read_secrets_mode(json::Reader& reader, SecretsMode& mode) {
  std::size_t index = 0;
  if (Status s = reader.read_variant(kSecretsModes, index); !s.ok()) return s;
  mode = static_cast<SecretsMode>(index + 1);
  return ok_status();
}

// In the order of Chunking, since the index is cast to it directly.
constexpr std::array<std::string_view, 2> kChunkings = {"definitions", "complete"};

Status read_chunking(json::Reader& reader, Chunking& chunking) {
  std::size_t index = 0;
  if (Status s = reader.read_variant(kChunkings, index); !s.ok()) return s;
  chunking = static_cast<Chunking>(index);
  return ok_status();
}

// "all", or an array of language names of the table ("c", "cpp"); each name once at most.
Status read_languages(json::Reader& reader, languages::Choice& choice) {
  // Taken before the value is consumed, so that a bad name found afterwards is still reported at
  // this position.
  const std::size_t at = reader.offset();
  // Replaces the default choice instead of adding to it; an empty array therefore leaves no row
  // selected. headers_are_cpp is left alone, so "languages" and "header_language" may come in
  // either order.
  choice.chosen = true;
  choice.rows = 0;
  const std::span<const languages::Language> rows = languages::all();
  if (reader.peek() == '"') {
    std::string all;
    if (Status s = reader.read_string(all); !s.ok()) return s;
    if (all != "all") return reader.error_at(at, "invalid languages `" + all + "`, expected \"all\" or an array of language names");
    // One bit per row: three rows give (1 << 3) - 1 = 7. With 32 rows the shift would be as wide
    // as the type, which is undefined, so that case is written out.
    choice.rows = rows.size() == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << rows.size()) - 1;
    return ok_status();
  }
  std::vector<std::string> names;
  if (Status s = reader.read_string_array(names); !s.ok()) return s;
  for (const std::string& name : names) {
    const languages::Language* row = nullptr;
    for (const languages::Language& language : rows) {
      if (language.name == name) row = &language;
    }
    // The message lists the names in the table itself, so it follows the table when a row is
    // added.
    if (row == nullptr) {
      std::string known;
      for (const languages::Language& language : rows) {
        known.append(known.empty() ? "" : ", ").append(language.name);
      }
      return reader.error_at(at, "unknown language `" + name + "` in languages, expected one of " + known);
    }
    // The row's index in the table is its bit: the third row sets bit 2, value 4. A repeated name
    // sets the same bit again and changes nothing.
    choice.rows |= std::uint32_t{1} << static_cast<std::uint32_t>(row - rows.data());
  }
  return ok_status();
}

constexpr std::array<std::string_view, 2> kHeaderLanguages = {"c", "cpp"};

Status read_header_language(json::Reader& reader, bool& headers_are_cpp) {
  std::size_t index = 0;
  if (Status s = reader.read_variant(kHeaderLanguages, index); !s.ok()) return s;
  headers_are_cpp = index == 1;
  return ok_status();
}

// Mode names in declaration order; the last one carries a prompt.
constexpr std::array<std::string_view, 7> kModeNames = {"summarise",      "dependencies",   "code_review",
                                                        "test_generation", "security_audit", "doc_generation",
                                                        "custom"};
// Must stay the index of "custom" in kModeNames. The other indexes are cast straight to
// AnalysisMode::Kind, so that order has to match too.
constexpr std::size_t kCustom = 6;

// The mode as a string ("code_review") or as an object with one member, the
// mode's name, whose value is null for a fixed mode and the prompt for custom.
Status read_mode(json::Reader& reader, AnalysisMode& mode) {
  const int c = reader.peek();
  if (c == '"') {
    std::size_t index = 0;
    if (Status s = reader.read_variant(kModeNames, index); !s.ok()) return s;
    // The bare string has no place for a prompt, so "custom" is accepted only in the object form.
    if (index == kCustom) {
      return reader.error_at(reader.offset() - 1, "invalid type: unit variant, expected newtype variant");
    }
    mode = AnalysisMode::fixed(static_cast<AnalysisMode::Kind>(index));
    return ok_status();
  }
  if (c != '{') {
    if (c < 0) return reader.error_here("EOF while parsing a value");
    return reader.error_here("expected value");
  }
  reader.advance();
  std::size_t index = 0;
  if (Status s = reader.read_variant(kModeNames, index); !s.ok()) return s;
  if (reader.peek() != ':') return reader.error_here(reader.peek() < 0 ? "EOF while parsing an object" : "expected `:`");
  reader.advance();
  // The prompt of custom must be a string, while a fixed mode takes null and nothing else:
  // {"code_review": null} passes, {"code_review": "x"} does not.
  if (index == kCustom) {
    std::string prompt;
    if (Status s = reader.read_string(prompt); !s.ok()) return s;
    mode = AnalysisMode::custom(std::move(prompt));
  } else {
    if (!reader.consume_null()) return reader.invalid_type("unit variant");
    mode = AnalysisMode::fixed(static_cast<AnalysisMode::Kind>(index));
  }
  // Exactly one member is allowed, so a comma here is an error as well.
  const int close = reader.peek();
  if (close == '}') {
    reader.advance();
    return ok_status();
  }
  if (close < 0) return reader.error_here("EOF while parsing an object");
  return reader.error_here("expected `}`");
}

}  // namespace

// These defaults initialise the members of Config, and so are what a configuration without the key
// ends up with.
std::string default_chunk_by() { return "function"; }
std::string default_model() { return "corvan-lumet-4-5-20251001"; }
std::vector<std::string> default_outputs() { return {"markdown", "json"}; }
std::string default_output_dir() { return "./morvex-output"; }

Result<Config> parse_config(std::string_view text) {
  json::Reader reader(text);
  Config config;
  std::uint64_t seen = 0;
  Status status = reader.read_struct(
      kConfigSpec,
      [&](std::size_t field) -> Status {
        // Cases follow kFields; the default branch is the last name, "default_ignores", at index
        // 16. A new field needs its own case, or its value would be read into that flag.
        switch (field) {
          case 0: return reader.read_string_array(config.include);
          case 1: return reader.read_string_array(config.exclude);
          case 2: return reader.read_string(config.chunk_by);
          case 3: return reader.read_string(config.model);
          case 4: return reader.read_u32(config.max_tokens);
          case 5: return read_mode(reader, config.analysis_mode);
          case 6: return reader.read_string_array(config.outputs);
          case 7: return reader.read_string(config.output_dir);
          case 8: return read_secrets_mode(reader, config.secrets);
          case 9: return reader.read_u64(config.max_file_size);
          case 10: return reader.read_bool(config.skip_generated);
          case 11: return read_chunking(reader, config.chunking);
          case 12: return reader.read_u32(config.max_chunk_tokens);
          case 13: return reader.read_u32(config.min_chunk_tokens);
          case 14: return read_languages(reader, config.languages);
          case 15: return read_header_language(reader, config.languages.headers_are_cpp);
          default: return reader.read_bool(config.default_ignores);
        }
      },
      seen);
  if (!status.ok()) return status.error();
  // Text left over after the closing bracket is an error, not ignored.
  if (Status s = reader.expect_end(); !s.ok()) return s.error();
  // Checked after the parse because the two limits can arrive in either order, or one alone
  // against the other's default: {"max_chunk_tokens": 50} fails, as the default minimum is 100.
  // Equal limits pass.
  if (config.max_chunk_tokens == 0) return Error("max_chunk_tokens must be at least 1");
  if (config.min_chunk_tokens > config.max_chunk_tokens) {
    return Error("min_chunk_tokens must not be above max_chunk_tokens");
  }
  return config;
}

}  // namespace morvex::core
