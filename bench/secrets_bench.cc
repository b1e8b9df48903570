// The secret detector on real code: its speed on one thread, and what it finds.
//
//   secrets_bench [--repetitions N] [--list] [root]     (root: default bench/corpus/repo)
//
// Every walked file is read into memory first; the figure is the bytes of all
// files over the least time of N passes of find_secrets over them, one thread.
// Findings are printed as counts by rule, and with --list one line each,
// "<path>:<line>: <rule>", never the secret itself.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/secrets/detector.h"
#include "core/walk/walker.h"

namespace {

// The thread's CPU time: the figure stays right when other work shares the machine.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  namespace secrets = morvex::core::secrets;
  int repetitions = 5;
  bool list = false;
  std::string root = MORVEX_SOURCE_DIR "/bench/corpus/repo";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--list") {
      list = true;
    } else {
      root = arg;
    }
  }
  const morvex::core::Config config;
  auto walked = morvex::core::walker::walk_repo(root, config);
  if (!walked.ok() || walked->empty()) {
    std::fprintf(stderr, "secrets_bench: no source files under %s (run node bench/corpus.js)\n", root.c_str());
    return 1;
  }
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (const auto& file : *walked) {
    texts.push_back(read_all(file.raw_path));
    bytes += texts.back().size();
  }

  double best = 1e300;
  std::vector<std::vector<secrets::Finding>> found(texts.size());
  for (int round = 0; round < repetitions; ++round) {
    const double start = cpu_seconds();
    for (std::size_t i = 0; i < texts.size(); ++i) found[i] = secrets::find_secrets(texts[i]);
    best = std::min(best, cpu_seconds() - start);
  }

  std::map<std::string_view, std::size_t> by_rule;
  std::size_t total = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const secrets::Finding& f : found[i]) {
      ++by_rule[secrets::rule_name(f.rule)];
      ++total;
      if (list) std::printf("%s:%zu: %s\n", (*walked)[i].path.c_str(), f.line, std::string(secrets::rule_name(f.rule)).c_str());
    }
  }
  std::printf("corpus: %zu files, %.1f MB under %s; best of %d\n", texts.size(), bytes / 1e6, root.c_str(),
              repetitions);
  std::printf("detect_mb_per_s %.0f   (find_secrets over every file, 1 thread, CPU time; budget 300)\n", bytes / 1e6 / best);
  std::printf("findings %zu\n", total);
  for (const auto& [rule, count] : by_rule) std::printf("  %-28s %zu\n", std::string(rule).c_str(), count);
  return 0;
}
