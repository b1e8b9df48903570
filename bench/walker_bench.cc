// The repository walk against a single-threaded walk of the same ignore rules
// by ripgrep (`rg --files -j1`, a development tool, Debian package ripgrep).
//
//   walker_bench [--repetitions N] [root]     (root: default bench/corpus/repo)
//
// The walk reads no file, only directories and ignore files, which is what
// `rg --files` does too. rg runs as a child process with its output thrown away; its start
// costs a millisecond or two, which favours the walk only on tiny trees. Wall
// times depend on what else the machine runs, so CPU times are printed too.
// Every figure is the best of N runs. Without rg on the PATH the ratio is left
// out; nothing ever fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/config.h"
#include "core/walk/walker.h"

extern char** environ;

namespace {

namespace walker = morvex::core::walker;

struct Times {
  double wall = 1e300;
  double cpu = 1e300;
  void keep_best(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double process_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// One run of `rg --files -j1 root`; false when rg cannot be started or fails.
bool run_rg(const std::string& root, double* wall, double* cpu) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "rg", a1 = "--files", a2 = "-j1", a3 = root;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  const double start = now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *wall = now() - start;
  *cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  std::string root = std::string(MORVEX_SOURCE_DIR) + "/bench/corpus/repo";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else {
      root = arg;
    }
  }

  const morvex::core::Config config;
  Times walk_only, rg;
  std::size_t files = 0;
  bool have_rg = true;
  for (int r = 0; r < repetitions; ++r) {
    const double walk_wall = now(), walk_cpu = process_cpu();
    const auto result = walker::walk_repo(root, config);
    walk_only.keep_best(now() - walk_wall, process_cpu() - walk_cpu);
    if (!result.ok()) {
      std::fprintf(stderr, "walker_bench: %s\n", result.error().message().c_str());
      return 0;
    }
    files = result->size();
    double wall = 0, cpu = 0;
    if (have_rg && run_rg(root, &wall, &cpu)) {
      rg.keep_best(wall, cpu);
    } else {
      have_rg = false;
    }
  }

  std::printf("tree: %s, %zu source files listed; best of %d\n", root.c_str(), files, repetitions);
  std::printf("walk:                    wall %8.1f ms  cpu %8.1f ms\n", walk_only.wall * 1e3, walk_only.cpu * 1e3);
  if (have_rg) {
    std::printf("rg --files -j1:          wall %8.1f ms  cpu %8.1f ms\n", rg.wall * 1e3, rg.cpu * 1e3);
    std::printf("walk_rg_ratio %.3f   (walk / rg --files -j1, wall; budget 1.2)\n",
                walk_only.wall / rg.wall);
    std::printf("walk_rg_cpu_ratio %.3f\n", walk_only.cpu / rg.cpu);
  } else {
    std::printf("rg not found on the PATH: no ratio (apt-get install ripgrep)\n");
  }
  return 0;
}
