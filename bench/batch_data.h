// Realistic inputs for the batch benchmarks: the chunks of a real scan, and
// result lines shaped like the batch service's, a few KB each, for those chunks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chunk/chunker.h"
#include "core/base/json/writer.h"
#include "core/base/records.h"
#include "core/walk/walker.h"

namespace morvex::bench {

using core::ChunkType;
using core::CodeChunk;

// The repository scanned: $MORVEX_BENCH_REPO, else a quarter of the benchmark
// corpus (made by `node bench/corpus.js`), else the package's node_modules.
inline std::string bench_repo() {
  if (const char* dir = std::getenv("MORVEX_BENCH_REPO")) return dir;
  const std::string quarter = MORVEX_SOURCE_DIR "/bench/corpus/repo/half/quarter";
  if (std::filesystem::is_directory(quarter)) return quarter;
  return MORVEX_SOURCE_DIR "/node_modules";
}

// The chunks of a scan with the default configuration, as buildRequests and
// aggregateResults get them.
inline std::vector<CodeChunk> scan_chunks(const std::string& root) {
  const core::Config config;
  auto files = core::walker::walk_repo(root, config);
  if (!files.ok()) {
    std::fprintf(stderr, "cannot scan %s: %s\n", root.c_str(), files.error().message().c_str());
    std::exit(1);
  }
  return core::chunker::chunk_files(*files, config, root);
}

// One JSON Lines record per chunk, as the service writes them: mostly
// succeeded results whose single text block (a few KB of Markdown quoting the
// code) sits among the message's other members, with some errored, canceled and
// expired ones.
inline std::string make_results(const std::vector<CodeChunk>& chunks) {
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const CodeChunk& chunk = chunks[i];
    out.append("{\"custom_id\":");
    core::json::append_string(out, chunk.id);
    out.append(",\"result\":");
    switch (i % 50) {
      case 7:
        out.append(R"({"type":"errored","error":{"type":"invalid_request_error","message":"prompt is too long: 212345 tokens > 200000 maximum"}}})");
        break;
      case 19: out.append(R"({"type":"canceled"}})"); break;
      case 31: out.append(R"({"type":"expired"}})"); break;
      default: {
        std::string text = "## Summary\n\nThe " + std::string(core::display_name(chunk.chunk_type)) + " `" +
                           chunk.name.value_or("(anonymous)") + "` in `" + chunk.file_path + "` (lines " +
                           std::to_string(chunk.start_line) + "-" + std::to_string(chunk.end_line) +
                           ") handles its inputs as shown below. It has no obvious defects, but “error "
                           "handling” could be stricter:\n\n```" + chunk.language + "\n";
        // At most 2400 bytes of the code, cut at a character boundary.
        std::size_t cut = std::min<std::size_t>(chunk.content.size(), 2400);
        while (cut < chunk.content.size() && (static_cast<unsigned char>(chunk.content[cut]) & 0xC0) == 0x80) --cut;
        text.append(chunk.content, 0, cut);
        text.append(
            "\n```\n\n### Inputs\n\nThe arguments above, taken as given: none is checked for `null` or for "
            "an empty value before use, so a caller that passes one gets the failure of the first statement that "
            "reads it rather than a clear error.\n\n### Outputs\n\nThe returned value, or nothing when the "
            "early exit is taken. Callers in the same module rely on the value being fresh; it is never shared.\n\n"
            "### Notable patterns\n\n1. The loop accumulates into one buffer and returns it once, which keeps "
            "allocations low.\n2. Errors from the nested call are passed through unchanged, with no context "
            "added.\n3. The naming follows the rest of the file.\n\n### Concerns\n\n- The unchecked "
            "\"undefined\" case described above.\n- A quadratic path when the input grows: each step searches "
            "the whole prefix again. For the sizes seen in tests this is harmless, but a large input would show "
            "it.\n- No test in the repository exercises the early exit.\n\nOverall the code is clear and does "
            "what its name says; the points above are refinements rather than defects.\n");
        out.append(R"({"type":"succeeded","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","model":"corvan-lumet-4-5-20251001","content":[{"type":"text","text":)");
        core::json::append_string(out, text);
        out.append(R"(}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":1873,"output_tokens":412,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}}}})");
      }
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace morvex::bench
