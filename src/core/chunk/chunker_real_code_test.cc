// The chunker over real third-party code: every file of the folders in
// MORVEX_REAL_CODE (separated by ':'), else a fixed sample of what the machine
// holds: the JavaScript and TypeScript of the package's node_modules (there
// after `npm ci`), the benchmark corpus that `node bench/corpus.js` assembles,
// and the library sources of Debian packages where installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/chunk/chunker.h"
#include "core/base/utf8.h"

namespace morvex::core::chunker {
namespace {

namespace fs = std::filesystem;

// Folders of real code the machine may hold besides node_modules: the benchmark
// corpus, and where Debian packages put the libraries of five languages.
const char* const kKnownRoots[] = {
    MORVEX_SOURCE_DIR "/bench/corpus/repo",
    "/usr/lib/go/src",
    "/usr/share/cargo/registry",
    "/usr/lib/ruby",
    "/usr/share/php",
};

struct RealCode {
  std::vector<std::string> roots;
  bool sampled = true;
};

RealCode real_code() {
  RealCode code;
  if (const char* env = std::getenv("MORVEX_REAL_CODE")) {
    code.sampled = false;
    std::stringstream list(env);
    for (std::string root; std::getline(list, root, ':');) {
      if (!root.empty()) code.roots.push_back(root);
    }
  } else {
    code.roots.push_back(MORVEX_SOURCE_DIR "/node_modules");
    for (const char* root : kKnownRoots) code.roots.push_back(root);
    // Versioned folders: /usr/lib/python3.11, /usr/share/go-1.19/src.
    std::error_code error;
    for (const char* parent : {"/usr/lib", "/usr/share"}) {
      for (const auto& entry : fs::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("python3.")) code.roots.push_back(entry.path().string());
        if (name.starts_with("go-")) code.roots.push_back(entry.path().string() + "/src");
      }
    }
  }
  std::erase_if(code.roots, [](const std::string& root) { return !fs::is_directory(root); });
  return code;
}

// FNV-1a: a hash of a path that is the same on every machine.
std::uint64_t stable_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037u;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211u;
  return hash;
}

// A sample that keeps the test to seconds: per language, files of at most
// kSampleFileBytes in the order of their paths' hash, up to kSampleBytes.
constexpr std::uintmax_t kSampleFileBytes = 256 << 10;
constexpr std::uintmax_t kSampleBytes = 1 << 20;

std::vector<walker::FileEntry> sample(std::vector<walker::FileEntry> files) {
  std::erase_if(files, [](const walker::FileEntry& f) { return f.size_bytes > kSampleFileBytes; });
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const std::uint64_t ha = stable_hash(a.path), hb = stable_hash(b.path);
    return ha != hb ? ha < hb : a.path < b.path;
  });
  std::map<std::string, std::uintmax_t> bytes;
  std::vector<walker::FileEntry> kept;
  for (walker::FileEntry& file : files) {
    std::uintmax_t& taken = bytes[file.language];
    if (taken >= kSampleBytes) continue;
    taken += file.size_bytes;
    kept.push_back(std::move(file));
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return kept;
}

// Every file with a language under the roots, in path order; the path of an
// entry is its full path, so that files of several roots never share one.
std::vector<walker::FileEntry> source_files(const std::vector<std::string>& roots) {
  std::vector<walker::FileEntry> files;
  for (const std::string& root : roots) {
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
      std::error_code error;
      if (!it->is_regular_file(error)) continue;
      std::string path = it->path().string();
      std::optional<std::string_view> language = detect_language(path);
      if (!language) continue;
      walker::FileEntry entry;
      entry.path = utf8::to_valid_lossy(path);
      entry.language = std::string(*language);
      entry.size_bytes = it->file_size(error);
      entry.raw_path = path;
      files.push_back(std::move(entry));
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Byte offset of the start of every line (line n starts at starts[n - 1]).
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// Checks one file's chunks against its text; returns the first fault, or "".
std::string check_file(const walker::FileEntry& entry, const std::vector<const CodeChunk*>& chunks) {
  std::string text = read_all(entry.raw_path);
  if (chunks.empty()) return utf8::is_valid(text) ? "no chunks for a readable UTF-8 file" : "";

  const CodeChunk& first = *chunks.front();
  if (first.id == chunk_id(entry.path, 0)) {
    if (chunks.size() != 1) return "a whole-file chunk beside others";
    if (first.content != text) return "whole-file content differs from the file";
    std::size_t lines = std::count(text.begin(), text.end(), '\n') + (!text.empty() && text.back() != '\n');
    if (first.start_line != 1 || first.end_line != lines) return "whole-file lines";
    if (first.imports != extract_imports(text, entry.language)) return "imports";
    return "";
  }

  std::vector<std::size_t> starts = line_starts(text);
  std::size_t previous_start = 0;
  for (const CodeChunk* chunk : chunks) {
    std::string where = " (lines " + std::to_string(chunk->start_line) + "-" + std::to_string(chunk->end_line) + ")";
    if (chunk->file_path != entry.path || chunk->language != entry.language) return "path or language" + where;
    if (chunk->id != chunk_id(entry.path, chunk->start_line)) return "id" + where;
    if (chunk->start_line < previous_start) return "not in pre-order" + where;
    previous_start = chunk->start_line;
    if (chunk->start_line < 1 || chunk->end_line < chunk->start_line || chunk->end_line > starts.size()) {
      return "line numbers" + where;
    }
    if (!chunk->imports.empty()) return "imports on a definition" + where;
    // The content starts on its first line and spans exactly its lines.
    std::size_t line_begin = starts[chunk->start_line - 1];
    std::size_t next_line = chunk->start_line < starts.size() ? starts[chunk->start_line] : text.size() + 1;
    std::size_t at = text.find(chunk->content, line_begin);
    if (chunk->content.empty() || at == std::string::npos || at >= next_line) return "content not on its first line" + where;
    std::size_t feeds = std::count(chunk->content.begin(), chunk->content.end(), '\n');
    if (feeds != chunk->end_line - chunk->start_line) return "content does not span its lines" + where;
  }
  return "";
}

TEST(RealCode, ChunksAreExactAndDoNotDependOnScheduling) {
  const RealCode code = real_code();
  // node_modules is there whenever the package is built from its sources.
  ASSERT_FALSE(code.roots.empty()) << "no real code: neither MORVEX_REAL_CODE nor node_modules";
  std::vector<walker::FileEntry> files = source_files(code.roots);
  if (code.sampled) files = sample(std::move(files));
  ASSERT_FALSE(files.empty());

  Config config;
  config.chunk_by = "all";  // every listed kind, export statements and arrow functions included
  thread_pool::ThreadPool one(1);
  thread_pool::ThreadPool two(2);
  std::vector<CodeChunk> chunks = chunk_files(files, config, "", one);
  EXPECT_TRUE(chunks == chunk_files(files, config, "", two)) << "1 and 2 workers differ";
  EXPECT_TRUE(chunks == chunk_files(files, config, "", two)) << "two runs differ";

  std::map<std::string_view, std::vector<const CodeChunk*>> by_file;
  for (const CodeChunk& chunk : chunks) by_file[chunk.file_path].push_back(&chunk);
  std::map<std::string, std::size_t> files_per_language;
  std::size_t faults = 0;
  for (const walker::FileEntry& entry : files) {
    ++files_per_language[entry.language];
    auto it = by_file.find(entry.path);
    std::string fault = check_file(entry, it == by_file.end() ? std::vector<const CodeChunk*>{} : it->second);
    if (!fault.empty() && ++faults <= 20) ADD_FAILURE() << entry.raw_path << ": " << fault;
  }
  EXPECT_EQ(faults, 0u);
  std::string summary;
  for (const auto& [language, count] : files_per_language) summary += " " + language + "=" + std::to_string(count);
  std::cout << "real code" << (code.sampled ? " (a sample)" : "") << ": " << files.size() << " files," << summary
            << "; " << chunks.size() << " chunks\n";
}

// The lines of a text, each with its line feed, sorted.
std::vector<std::string_view> sorted_lines(std::string_view text, bool skip_named_units) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) feed = text.size() - 1;
    const std::string_view line = text.substr(pos, feed + 1 - pos);
    pos = feed + 1;
    if (skip_named_units && line.find(" … ") != std::string_view::npos &&
        (line.ends_with("sent on its own\n") || line.ends_with("sent on their own\n"))) {
      continue;
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// In the complete chunking every line of every file is in exactly one chunk's
// content (the lines naming units given away aside), ids are unique and the
// chunks come in line order, whatever the scheduling.
TEST(RealCode, CompleteChunksHoldEveryLineOnce) {
  const RealCode code = real_code();
  ASSERT_FALSE(code.roots.empty()) << "no real code: neither MORVEX_REAL_CODE nor node_modules";
  std::vector<walker::FileEntry> files = source_files(code.roots);
  if (code.sampled) files = sample(std::move(files));
  ASSERT_FALSE(files.empty());

  Config config;
  config.chunking = Chunking::Complete;
  thread_pool::ThreadPool one(1);
  thread_pool::ThreadPool two(2);
  std::vector<CodeChunk> chunks = chunk_files(files, config, "", one);
  EXPECT_TRUE(chunks == chunk_files(files, config, "", two)) << "1 and 2 workers differ";

  std::map<std::string_view, std::vector<const CodeChunk*>> by_file;
  for (const CodeChunk& chunk : chunks) by_file[chunk.file_path].push_back(&chunk);
  std::size_t faults = 0;
  for (const walker::FileEntry& entry : files) {
    const std::string text = read_all(entry.raw_path);
    if (!utf8::is_valid(text)) continue;
    const std::vector<const CodeChunk*>& mine = by_file[entry.path];
    std::string fault;
    std::string held;
    std::size_t previous = 0;
    for (const CodeChunk* chunk : mine) {
      if (chunk->id != chunk_id(entry.path, chunk->start_line)) fault = "id";
      if (chunk->start_line <= previous && !text.empty()) fault = "not in line order, or two chunks on one line";
      previous = chunk->start_line;
      held += chunk->content;
      if (!held.empty() && held.back() != '\n') held.push_back('\n');
    }
    std::string whole = text;
    if (!whole.empty() && whole.back() != '\n') whole.push_back('\n');
    if (fault.empty() && sorted_lines(held, true) != sorted_lines(whole, false)) fault = "lines missing or sent twice";
    if (!fault.empty() && ++faults <= 20) ADD_FAILURE() << entry.raw_path << ": " << fault;
  }
  EXPECT_EQ(faults, 0u);
}

}  // namespace
}  // namespace morvex::core::chunker
