// Fuzzes chunk_source for one language (MORVEX_FUZZ_LANGUAGE, one target per
// language) on arbitrary and mutated source text, with the three kinds of
// chunk_by chosen by the input's length. Every chunk must carry the input's
// path and language, an identifier of its path and first line, and lines
// inside the text. An input may only be refused by a bound (a parse past its
// CPU time or memory, chunks past their text bound), and no call may take
// longer than the parse's CPU budget.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunk/chunker.h"
#include "core/chunk/parse_limits.h"
#include "core/base/records.h"
#include "fuzz_check.h"

#ifndef MORVEX_FUZZ_LANGUAGE
#error "MORVEX_FUZZ_LANGUAGE names the language of this target"
#endif

namespace {

constexpr std::string_view kLanguage = MORVEX_FUZZ_LANGUAGE;
constexpr std::string_view kPath = "src/fuzz/input.x";
constexpr std::string_view kChunkBy[] = {"function", "class", "all"};

std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view chunk_by = kChunkBy[size % 3];

  const double started = thread_cpu_seconds();
  Result<std::vector<CodeChunk>> chunks = chunker::chunk_source(text, kPath, kLanguage, chunk_by);
  // The cut after the parse takes a small fraction of it.
  FUZZ_CHECK(thread_cpu_seconds() - started < parse_limits::for_source_size(size).cpu_seconds + 1.0);
  if (!chunks.ok()) {
    FUZZ_CHECK(chunks.error().kind() == ErrorKind::kOverBound);
    return 0;
  }
  FUZZ_CHECK(!chunks->empty());
  const std::size_t lines = count_lines(text);
  const std::string whole_file_id = chunk_id(kPath, 0);
  for (const CodeChunk& chunk : *chunks) {
    FUZZ_CHECK(chunk.file_path == kPath);
    FUZZ_CHECK(chunk.language == kLanguage);
    if (chunk.id == whole_file_id) {
      FUZZ_CHECK(chunks->size() == 1);
      FUZZ_CHECK(chunk.chunk_type == ChunkType::Module);
      FUZZ_CHECK(chunk.name == "input");
      FUZZ_CHECK(chunk.content == text);
      FUZZ_CHECK(chunk.start_line == 1 && chunk.end_line == lines);
      continue;
    }
    FUZZ_CHECK(chunk.id == chunk_id(kPath, chunk.start_line));
    FUZZ_CHECK(chunk.imports.empty());
    FUZZ_CHECK(chunk.start_line >= 1 && chunk.start_line <= chunk.end_line && chunk.end_line <= lines + 1);
    FUZZ_CHECK(chunk.content.size() <= text.size());
  }
  (void)chunker::extract_imports(text, kLanguage);

  // The complete chunking, with small bounds so that cutting and merging both
  // run: ids unique and in line order; content only for UTF-8 text.
  Result<std::vector<CodeChunk>> complete =
      chunker::chunk_source_complete(text, kPath, kLanguage, {.max_tokens = 64, .min_tokens = 8});
  if (!complete.ok()) return 0;  // not UTF-8
  std::size_t previous = 0;
  std::size_t content = 0;
  for (const CodeChunk& chunk : *complete) {
    FUZZ_CHECK(chunk.id == chunk_id(kPath, chunk.start_line));
    FUZZ_CHECK(text.empty() || chunk.start_line > previous);
    FUZZ_CHECK(chunk.end_line <= lines + 1);
    previous = chunk.start_line;
    content += chunk.content.size();
  }
  FUZZ_CHECK(content >= text.size());
  return 0;
}
