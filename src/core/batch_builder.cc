/*
 * Turns code chunks into model requests and those requests into one JSON array. The configured
 * mode yields a system prompt that build_requests copies into each request, beside a user message
 * that format_chunk_prompt lays out from the chunk. requests_to_json then serialises the finished
 * list, escaping texts only at that point, so the requests themselves hold plain text. Nothing is
 * kept between calls.
 */
#include "core/batch_builder.h"

#include <charconv>
#include <string_view>

#include "core/json/writer.h"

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
// The kind's number is the index into the table, so Custom must come right after the fixed modes.
// This catches a missing or extra prompt, but not two prompts in the wrong order.
static_assert(std::size(kFixedPrompts) == static_cast<std::size_t>(AnalysisMode::Kind::Custom));

}  // namespace

std::string AnalysisMode::system_prompt() const {
  // Custom has to be handled first: its number equals the table's size, so indexing with it would
  // read one past the end.
  if (kind_ == Kind::Custom) return custom_prompt_;
  return std::string(kFixedPrompts[static_cast<std::size_t>(kind_)]);
}

namespace batch_builder {
namespace {

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 20 digits hold any 64-bit value
  out.append(digits, end);
}

}  // namespace

std::string format_chunk_prompt(const CodeChunk& chunk) {
  const std::string_view type = display_name(chunk.chunk_type);
  // The fixed labels, fences and line feeds take 50 bytes, which leaves 14 of the 64 for the
  // digits of both line numbers. The language counts twice because it also follows the opening
  // fence. Longer numbers only make the string grow; a label changed below should be changed here
  // too.
  std::size_t size = 64 + chunk.file_path.size() + 2 * chunk.language.size() + type.size() + chunk.content.size();
  if (chunk.name) size += 7 + chunk.name->size();
  for (const std::string& line : chunk.imports) size += 3 + line.size();
  if (!chunk.imports.empty()) size += 10;

  std::string out;
  out.reserve(size);
  out.append("File: ").append(chunk.file_path).append("\n");
  out.append("Language: ").append(chunk.language).append("\n");
  out.append("Type: ").append(type).append("\n");
  // Only an absent name drops the line; a name that is present but empty still gives "Name: ".
  if (chunk.name) out.append("Name: ").append(*chunk.name).append("\n");
  out.append("Lines: ");
  append_number(out, chunk.start_line);
  out.push_back('-');
  append_number(out, chunk.end_line);
  out.push_back('\n');
  if (!chunk.imports.empty()) {
    out.append("\nImports:\n");
    for (const std::string& line : chunk.imports) out.append("  ").append(line).append("\n");
  }
  out.append("\nCode:\n```").append(chunk.language).append("\n");
  out.append(chunk.content);
  // The line feed before the closing fence is added whatever the content ends in, so content with
  // its own final line feed shows a blank line there.
  out.append("\n```\n");
  return out;
}

// Gives one request per chunk, in chunk order, with the chunk's id as custom_id to tie the two
// together. No chunks give an empty list.
std::vector<BatchRequest> build_requests(const std::vector<CodeChunk>& chunks, const Config& config) {
  // Built once before the loop, since each call makes a new string and the prompt is the same for
  // the whole batch.
  const std::string system = config.analysis_mode.system_prompt();
  std::vector<BatchRequest> requests;
  requests.reserve(chunks.size());
  for (const CodeChunk& chunk : chunks) {
    BatchRequest& request = requests.emplace_back();
    request.custom_id = chunk.id;
    request.params.model = config.model;
    request.params.max_tokens = config.max_tokens;
    request.params.system = system;
    request.params.messages.push_back(Message{"user", format_chunk_prompt(chunk)});
  }
  return requests;
}

std::string requests_to_json(const std::vector<BatchRequest>& requests) {
  // Starts at 2 for the brackets, which are the whole output when there are no requests.
  std::size_t size = 2;
  for (const BatchRequest& request : requests) {
    size += 96 + request.custom_id.size() + request.params.model.size() + request.params.system.size();
    for (const Message& message : request.params.messages) size += 32 + message.role.size() + message.content.size();
  }

  // The members are written straight into the buffer in their fixed order; every
  // text goes through the system's string escaping.
  std::string out;
  // Lengths were counted before escaping, so a sixteenth is added for escapes: an estimate of
  // 16000 reserves 17000. Text with more escapes than that costs a reallocation, not correctness.
  out.reserve(size + size / 16);
  out.push_back('[');
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& request = requests[i];
    // The comma goes before each element but the first, because JSON allows none after the last;
    // the messages below follow the same pattern.
    if (i != 0) out.push_back(',');
    out.append("{\"custom_id\":");
    json::append_string(out, request.custom_id);
    out.append(",\"params\":{\"model\":");
    json::append_string(out, request.params.model);
    out.append(",\"max_tokens\":");
    // Written as a bare JSON number, so it bypasses the string escaping.
    append_number(out, request.params.max_tokens);
    out.append(",\"system\":");
    json::append_string(out, request.params.system);
    out.append(",\"messages\":[");
    for (std::size_t m = 0; m < request.params.messages.size(); ++m) {
      const Message& message = request.params.messages[m];
      if (m != 0) out.push_back(',');
      out.append("{\"role\":");
      json::append_string(out, message.role);
      out.append(",\"content\":");
      json::append_string(out, message.content);
      out.push_back('}');
    }
    out.append("]}}");
  }
  out.push_back(']');
  return out;
}

}  // namespace batch_builder
}  // namespace morvex::core
