// The complete chunking on real code, language by language, against the
// definitions chunking of the same files in the same run.
//
//   complete_bench [--repetitions N] [root]     (root: default bench/corpus/repo)
//
// Prints one JSON object (bench/run.js reads it):
//   {"root", "repetitions", "max_chunk_tokens",
//    "languages": [{"language", "files", "source_bytes", "nonblank_lines",
//      "definitions_covered"  share of non-blank lines in at least one chunk (definitions)
//      "complete_once"        share of non-blank lines in exactly one chunk's content (complete)
//      "complete_twice"       non-blank lines sent more than once, as a share
//      "content_ratio"        content bytes / source bytes (complete; named lines count)
//      "within_bound"         share of chunks within max_chunk_tokens (complete)
//      "chunks", "definitions_chunks",
//      "definitions_scan", "complete_scan": {"wall_s", "cpu_s"}, "cost_ratio"}],
//    and the same figures over all files in "all"}
//
// A line lies in a chunk's content when the content holds it, the lines
// naming given-away definitions left aside; the check compares the multiset
// of non-blank lines of the file with that of its chunks' contents, so a line
// missing and another doubled do not cancel out. Each scan is chunk_files on
// the process-wide pool, the best of N runs taken in turn.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/config.h"
#include "core/base/token_estimate.h"
#include "core/base/utf8.h"
#include "core/chunk/chunker.h"
#include "core/chunk/source_file.h"
#include "core/walk/walker.h"

namespace {

using morvex::core::CodeChunk;
using morvex::core::Config;
using morvex::core::walker::FileEntry;
namespace chunker = morvex::core::chunker;

struct Times {
  double wall = 1e300;
  double cpu = 1e300;
};

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Fn>
void measure(Times& best, Fn fn) {
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  fn();
  best.cpu = std::min(best.cpu, cpu_seconds() - cpu0);
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
}

std::vector<std::string_view> nonblank_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) feed = text.size();
    const std::string_view line = morvex::core::utf8::trim_white_space(text.substr(pos, feed - pos));
    if (!line.empty()) out.push_back(line);
    pos = feed + 1;
  }
  return out;
}

bool names_given_away(std::string_view line) {
  return line.find(" … ") != std::string_view::npos &&
         (line.ends_with("sent on its own") || line.ends_with("sent on their own"));
}

struct Figures {
  std::size_t files = 0, source_bytes = 0, nonblank = 0, covered_definitions = 0, once = 0, twice = 0;
  std::size_t content_bytes = 0, chunks = 0, within = 0, definitions_chunks = 0;
  Times definitions, complete;

  void add(const Figures& o) {
    files += o.files;
    source_bytes += o.source_bytes;
    nonblank += o.nonblank;
    covered_definitions += o.covered_definitions;
    once += o.once;
    twice += o.twice;
    content_bytes += o.content_bytes;
    chunks += o.chunks;
    within += o.within;
    definitions_chunks += o.definitions_chunks;
  }
};

// The line figures of one file's chunks in both modes.
void count_file(std::string_view text, const std::vector<const CodeChunk*>& definitions,
                const std::vector<const CodeChunk*>& complete, std::uint32_t max_tokens, Figures& f) {
  f.source_bytes += text.size();
  std::vector<std::size_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts.push_back(i + 1);
  }
  std::vector<bool> in_definition(line_starts.size() + 1, false);
  for (const CodeChunk* c : definitions) {
    for (std::size_t l = c->start_line; l <= c->end_line && l < in_definition.size(); ++l) in_definition[l] = true;
  }
  std::unordered_map<std::string_view, long> wanted;
  std::size_t row = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) feed = text.size();
    const std::string_view line = morvex::core::utf8::trim_white_space(text.substr(pos, feed - pos));
    ++row;
    if (!line.empty()) {
      ++f.nonblank;
      ++wanted[line];
      if (in_definition[row]) ++f.covered_definitions;
    }
    pos = feed + 1;
  }
  std::size_t sent = 0;
  std::unordered_map<std::string_view, long> extra;
  for (const CodeChunk* c : complete) {
    f.content_bytes += c->content.size();
    ++f.chunks;
    if (morvex::core::token_estimate::estimate_tokens(c->content) <= max_tokens) ++f.within;
    for (std::string_view line : nonblank_lines(c->content)) {
      if (names_given_away(line)) continue;
      ++sent;
      auto it = wanted.find(line);
      if (it != wanted.end() && it->second > 0) {
        --it->second;
        ++f.once;
      } else {
        ++f.twice;
      }
    }
  }
  (void)sent;
}

std::string figures_json(const Figures& f) {
  const auto share = [](std::size_t a, std::size_t b) { return b == 0 ? 1.0 : static_cast<double>(a) / b; };
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer,
                "\"files\":%zu,\"source_bytes\":%zu,\"nonblank_lines\":%zu,\"definitions_covered\":%.6f,"
                "\"complete_once\":%.6f,\"complete_twice\":%.6f,\"content_ratio\":%.6f,\"within_bound\":%.6f,"
                "\"chunks\":%zu,\"definitions_chunks\":%zu",
                f.files, f.source_bytes, f.nonblank, share(f.covered_definitions, f.nonblank),
                share(f.once, f.nonblank), share(f.twice, f.nonblank), share(f.content_bytes, f.source_bytes),
                share(f.within, f.chunks), f.chunks, f.definitions_chunks);
  return buffer;
}

std::string times_json(const char* name, const Times& t) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "\"%s\":{\"wall_s\":%.6g,\"cpu_s\":%.6g}", name, t.wall, t.cpu);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 3;
  std::string root = MORVEX_SOURCE_DIR "/bench/corpus/repo";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else {
      root = arg;
    }
  }
  Config definitions_config;
  Config complete_config;
  complete_config.chunking = morvex::core::Chunking::Complete;
  auto walked = morvex::core::walker::walk_repo(root, definitions_config);
  if (!walked.ok() || walked->empty()) {
    std::fprintf(stderr, "complete_bench: nothing to chunk under %s\n", root.c_str());
    return 1;
  }
  std::map<std::string, std::vector<FileEntry>> by_language;
  for (const FileEntry& file : *walked) by_language[file.language].push_back(file);

  std::string out = "{\"root\":\"" + root + "\",\"repetitions\":" + std::to_string(repetitions) +
                    ",\"max_chunk_tokens\":" + std::to_string(complete_config.max_chunk_tokens) + ",\"languages\":[";
  Figures all;
  bool first = true;
  for (const auto& [language, files] : by_language) {
    Figures f;
    f.files = files.size();
    std::vector<CodeChunk> definitions, complete;
    for (int r = 0; r < repetitions; ++r) {
      // In turn, so that a busy moment of the machine does not favour one of them.
      measure(f.definitions, [&] { definitions = chunker::chunk_files(files, definitions_config, root); });
      measure(f.complete, [&] { complete = chunker::chunk_files(files, complete_config, root); });
    }
    f.definitions_chunks = definitions.size();
    std::map<std::string_view, std::pair<std::vector<const CodeChunk*>, std::vector<const CodeChunk*>>> per_file;
    for (const CodeChunk& c : definitions) per_file[c.file_path].first.push_back(&c);
    for (const CodeChunk& c : complete) per_file[c.file_path].second.push_back(&c);
    for (const FileEntry& file : files) {
      std::string path = root + "/" + file.path;
      auto text = morvex::core::source_file::read_source_file(path, {});
      if (!text.ok()) continue;
      const auto& chunks = per_file[file.path];
      count_file((*text)->view(), chunks.first, chunks.second, complete_config.max_chunk_tokens, f);
    }
    all.add(f);
    all.definitions.wall = (first ? 0 : all.definitions.wall) + f.definitions.wall;
    all.definitions.cpu = (first ? 0 : all.definitions.cpu) + f.definitions.cpu;
    all.complete.wall = (first ? 0 : all.complete.wall) + f.complete.wall;
    all.complete.cpu = (first ? 0 : all.complete.cpu) + f.complete.cpu;
    if (!first) out.push_back(',');
    first = false;
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, ",\"cost_ratio\":%.6f", f.complete.wall / f.definitions.wall);
    out += "{\"language\":\"" + language + "\"," + figures_json(f) + "," + times_json("definitions_scan", f.definitions) +
           "," + times_json("complete_scan", f.complete) + ratio + "}";
  }
  char ratio[64];
  std::snprintf(ratio, sizeof ratio, ",\"cost_ratio\":%.6f", all.complete.wall / all.definitions.wall);
  out += "],\"all\":{" + figures_json(all) + "," + times_json("definitions_scan", all.definitions) + "," +
         times_json("complete_scan", all.complete) + ratio + "}}";
  std::printf("%s\n", out.c_str());
  return 0;
}
