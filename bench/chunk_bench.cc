// The scan against its ideal, with the parts that make up the difference.
//
//   chunk_bench [--repetitions N] [--references] [root]     (root: default bench/corpus/repo)
//
// With --references it measures only the references a scan from JavaScript is
// held against: the parse-only time on one thread and on the pool, and the
// parse of the slowest single file.
//
// It prints one JSON object, as the other benchmarks do (bench/run.js reads it):
//   {"root", "files", "bytes", "workers", "repetitions",
//    "parse_single", "parse_pool": {"wall_s", "cpu_s"},      the references
//    "slowest_parse": {"path", "bytes", "wall_s"}  the file whose parse on one
//                       thread takes longest (the best of its repetitions): no
//                       schedule finishes a scan before that file is parsed
//    and without --references also
//    "chunks", "load_before", "load_after", "processors",
//    "cut_single", "scan": {"wall_s", "cpu_s"},
//    "scan_wall_ratio"  scan wall / the ideal, budget 1.15
//    "scan_cpu_ratio"   scan cpu / parse-only cpu: the work added to parsing
//    "scan_vs_pool_parse"  scan wall / parse-only wall on the same pool
//    "cut_cpu_ratio"    parse and cut / parse-only, both on 1 thread
//    "languages": [{"language", "files", "parse_cpu_s", "cut_cpu_s", "ratio"}],
//    "largest_file", "largest_file_bytes", "largest_tree_bytes"  the resident
//                       memory the syntax tree of the largest file takes, parsed
//                       first, before any other tree has left pages behind
//    "peak_rss_mb"}
//
// The ideal is the time to parse every walked file once with the same grammars
// on one thread (texts already in memory), divided by the pool's workers, or
// the parse of the slowest file when that takes longer: a file is parsed on one
// worker, so with many workers the largest file is the critical path. The
// scan is what CoreAnalyser::scan does: walk_repo, then chunk_files on the
// process-wide pool. Wall times depend on what else the machine runs, so the
// process CPU time of each figure is printed too: the CPU ratio is the work the
// scan adds to parsing, whatever the load. Every figure is the best of N runs,
// taken in turn with the others.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/base/json/writer.h"
#include "core/base/utf8.h"
#include "core/chunk/chunker.h"
#include "core/chunk/parser.h"
#include "core/base/thread_pool.h"
#include "core/walk/walker.h"

namespace {

using morvex::core::Config;
using morvex::core::walker::FileEntry;
namespace chunker = morvex::core::chunker;
namespace parser = morvex::core::parser;

struct Times {
  double wall = 1e300;
  double cpu = 1e300;
};

double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `fn` once and keeps the least wall time and the least CPU time seen.
template <typename Fn>
void measure(Times& best, Fn fn) {
  auto wall0 = std::chrono::steady_clock::now();
  double cpu0 = cpu_seconds();
  fn();
  best.cpu = std::min(best.cpu, cpu_seconds() - cpu0);
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count());
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of this process resident in memory now.
std::size_t resident_bytes() {
  long pages_total = 0;
  long pages_resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  const bool read = std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) == 2;
  std::fclose(statm);
  return read ? static_cast<std::size_t>(pages_resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

double load_average() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// The members of one JSON object, written compact in the order given.
class JsonObject {
 public:
  JsonObject& number(const char* name, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return raw(name, buffer);
  }
  JsonObject& count(const char* name, std::size_t value) { return raw(name, std::to_string(value)); }
  JsonObject& string(const char* name, std::string_view value) {
    std::string quoted;
    morvex::core::json::append_string(quoted, morvex::core::utf8::to_valid_lossy(value));
    return raw(name, quoted);
  }
  JsonObject& times(const char* name, const Times& t) {
    return raw(name, JsonObject().number("wall_s", t.wall).number("cpu_s", t.cpu).text());
  }
  JsonObject& raw(const char* name, std::string_view json) {
    text_.push_back(text_.empty() ? '{' : ',');
    morvex::core::json::append_string(text_, name);
    text_.push_back(':');
    text_.append(json);
    return *this;
  }
  std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 3;
  bool references_only = false;
  std::string root = MORVEX_SOURCE_DIR "/bench/corpus/repo";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--references") {
      references_only = true;
    } else {
      root = arg;
    }
  }

  const Config config;
  auto walked = morvex::core::walker::walk_repo(root, config);
  if (!walked.ok() || walked->empty()) {
    std::fprintf(stderr, "chunk_bench: no source files under %s%s%s (run node bench/corpus.js)\n", root.c_str(),
                 walked.ok() ? "" : ": ", walked.ok() ? "" : walked.error().message().c_str());
    return 1;
  }
  const std::vector<FileEntry>& files = *walked;
  std::vector<std::string> texts;
  std::map<std::string, std::vector<std::size_t>> by_language;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    texts.push_back(read_all(files[i].raw_path));
    bytes += texts.back().size();
    by_language[files[i].language].push_back(i);
  }
  const std::size_t workers = morvex::core::thread_pool::default_pool().worker_count();
  const double load_before = load_average();

  auto parse = [&](const std::vector<std::size_t>& which) {
    for (std::size_t i : which) {
      auto tree = parser::parse_source(texts[i], files[i].language);
      if (!tree.ok()) std::abort();
    }
  };
  // Every file parsed on one thread, each one's best time kept.
  std::vector<double> parse_by_file(files.size(), 1e300);
  auto parse_each_timed = [&](const std::vector<std::size_t>& which) {
    for (std::size_t i : which) {
      const auto start = std::chrono::steady_clock::now();
      parse({i});
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      parse_by_file[i] = std::min(parse_by_file[i], seconds);
    }
  };
  auto write_slowest_parse = [&](JsonObject& json) {
    const std::size_t slowest =
        static_cast<std::size_t>(std::max_element(parse_by_file.begin(), parse_by_file.end()) - parse_by_file.begin());
    json.raw("slowest_parse", JsonObject()
                                  .string("path", files[slowest].path)
                                  .count("bytes", texts[slowest].size())
                                  .number("wall_s", parse_by_file[slowest])
                                  .text());
  };
  auto cut = [&](const std::vector<std::size_t>& which) {
    for (std::size_t i : which) {
      auto chunks = chunker::chunk_source(texts[i], files[i].path, files[i].language, config.chunk_by);
      if (!chunks.ok()) std::abort();
    }
  };

  JsonObject out;
  out.string("root", root).count("files", files.size()).count("bytes", bytes).count("workers", workers);
  out.count("repetitions", static_cast<std::size_t>(repetitions));

  std::vector<std::size_t> all(files.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // The pool parses the largest files first, as the scan hands them out: the
  // reference is the best schedule of the same work, not one that leaves a big
  // file for the end.
  std::vector<std::size_t> largest_first = all;
  std::stable_sort(largest_first.begin(), largest_first.end(),
                   [&](std::size_t a, std::size_t b) { return texts[a].size() > texts[b].size(); });
  const auto parse_on_the_pool = [&] {
    morvex::core::thread_pool::default_pool().for_each_index(all.size(),
                                                             [&](std::size_t i) { parse({largest_first[i]}); });
  };
  // What the largest file's tree takes while it lives: a worker holds it
  // until that file is cut, so no scan's peak can be below node's own memory
  // plus this.
  const std::size_t largest = largest_first.front();
  std::size_t largest_tree = 0;
  if (!references_only) {
    const std::size_t before = resident_bytes();
    auto tree = parser::parse_source(texts[largest], files[largest].language);
    if (!tree.ok()) std::abort();
    const std::size_t after = resident_bytes();
    largest_tree = after > before ? after - before : 0;
  }

  std::size_t chunk_count = 0;
  // The figures are taken in turn, round after round, so that a burst of other
  // work on the machine weighs on all of them alike.
  Times parse_only, parse_on_pool, scan, cut_one_thread;
  if (references_only) {
    for (int round = 0; round < repetitions; ++round) {
      measure(parse_only, [&] { parse_each_timed(all); });
      measure(parse_on_pool, parse_on_the_pool);
    }
    out.times("parse_single", parse_only).times("parse_pool", parse_on_pool);
    write_slowest_parse(out);
    std::printf("%s\n", out.text().c_str());
    return 0;
  }
  for (int round = 0; round < repetitions; ++round) {
    measure(parse_only, [&] { parse_each_timed(all); });
    measure(parse_on_pool, parse_on_the_pool);
    measure(scan, [&] {
      auto again = morvex::core::walker::walk_repo(root, config);
      chunk_count = chunker::chunk_files(*again, config, root).size();
    });
    measure(cut_one_thread, [&] { cut(all); });
  }
  const double load_after = load_average();

  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  out.count("chunks", chunk_count).number("load_before", load_before).number("load_after", load_after);
  out.count("processors", static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  out.times("parse_single", parse_only).times("parse_pool", parse_on_pool);
  write_slowest_parse(out);
  out.times("cut_single", cut_one_thread).times("scan", scan);
  const double slowest_parse = *std::max_element(parse_by_file.begin(), parse_by_file.end());
  const double ideal = std::max(parse_only.wall / static_cast<double>(workers), slowest_parse);
  out.number("scan_wall_ratio", scan.wall / ideal);
  out.number("scan_cpu_ratio", scan.cpu / parse_only.cpu);
  out.number("scan_vs_pool_parse", scan.wall / parse_on_pool.wall);
  out.number("cut_cpu_ratio", cut_one_thread.cpu / parse_only.cpu);
  std::string languages = "[";
  for (const auto& entry : by_language) {
    const std::string& language = entry.first;
    const std::vector<std::size_t>& which = entry.second;  // no structured binding: clang cannot capture one
    Times p, c;
    for (int round = 0; round < repetitions; ++round) {
      measure(p, [&] { parse(which); });
      measure(c, [&] { cut(which); });
    }
    if (languages.size() > 1) languages.push_back(',');
    languages += JsonObject()
                     .string("language", language)
                     .count("files", which.size())
                     .number("parse_cpu_s", p.cpu)
                     .number("cut_cpu_s", c.cpu)
                     .number("ratio", c.cpu / p.cpu)
                     .text();
  }
  out.raw("languages", languages + "]");
  out.string("largest_file", files[largest].path).count("largest_file_bytes", texts[largest].size());
  out.count("largest_tree_bytes", largest_tree);
  out.number("peak_rss_mb", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("%s\n", out.text().c_str());
  return 0;
}
