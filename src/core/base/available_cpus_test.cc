/*
 * Checks the processor count from single texts up to a running pool. Three table tests feed in
 * their own data: quota texts for the two parsers, cgroup files written into a temporary tree
 * whose path stands in for the cgroup root, and affinity numbers paired with quotas, so the host's
 * own limits do not change their results. The last test, built on Linux, starts this same binary
 * again under taskset and searches its output for the pool size. An environment variable tells
 * that child from its parent.
 */
#include "core/base/available_cpus.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/base/thread_pool.h"
#include "core/test_tree.h"

namespace morvex::core::thread_pool {
namespace {

using test_tree::TempTree;

TEST(AvailableCpus, QuotaTexts) {
  struct Case {
    std::string cpu_max;
    std::optional<double> quota;
  };
  // Some rows end in a newline because the kernel's files do, and the parser trims it. The text is
  // cut at its first space, so "200000 100000 7" leaves "100000 7" as the period, which is no
  // whole integer; "2e5" fails likewise, as parsing stops at the "e".
  const std::vector<Case> v2 = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2.0},
      {"150000 100000", 1.5},
      {"50000 100000", 0.5},
      {"200000", std::nullopt},  // no period
      {"", std::nullopt},
      {"max", std::nullopt},
      {"200000 0", std::nullopt},
      {"-1 100000", std::nullopt},
      {"2e5 100000", std::nullopt},
      {"200000 100000 7", std::nullopt},
  };
  // Comparing optionals checks presence as well as value. Exact equality of doubles holds here
  // because 2.0, 1.5 and 0.5 have exact binary forms.
  for (const Case& c : v2) EXPECT_EQ(cpu_max_quota(c.cpu_max), c.quota) << '"' << c.cpu_max << '"';

  struct Pair {
    std::string quota, period;
    std::optional<double> processors;
  };
  // "-1" reads as a valid integer and is turned down afterwards for not being positive; a period
  // of "0" is refused the same way, before any division.
  const std::vector<Pair> v1 = {
      {"-1\n", "100000\n", std::nullopt},
      {"250000\n", "100000\n", 2.5},
      {"100000", "100000", 1.0},
      {"100000", "0", std::nullopt},
      {"", "100000", std::nullopt},
      {"lots", "100000", std::nullopt},
  };
  for (const Pair& p : v1) EXPECT_EQ(cfs_quota(p.quota, p.period), p.processors) << p.quota << " / " << p.period;
}

// /proc/self/cgroup and the cgroup files, as a table of trees: which files
// exist under the cgroup root, and the quota they give.
TEST(AvailableCpus, QuotaOfTheProcessCgroups) {
  struct Case {
    const char* what;
    std::string proc_cgroup;
    // Path below the cgroup root, then the file's text.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<double> quota;
  };
  // The walk goes from the process's own folder up to the root. For "/a/b" it reads a/b (3.0),
  // then a (8.0), then the root, where there is no file, and keeps 3.0.
  const std::vector<Case> cases = {
      {"v2, its own cgroup", "0::/app.slice/run.scope\n", {{"app.slice/run.scope/cpu.max", "200000 100000\n"}}, 2.0},
      {"v2, no limit", "0::/app.slice/run.scope\n", {{"app.slice/run.scope/cpu.max", "max 100000\n"}}, std::nullopt},
      {"v2, a parent's limit binds",
       "0::/app.slice/run.scope\n",
       {{"app.slice/cpu.max", "150000 100000\n"}, {"app.slice/run.scope/cpu.max", "max 100000\n"}},
       1.5},
      {"v2, the tighter of two levels",
       "0::/a/b\n",
       {{"a/cpu.max", "800000 100000\n"}, {"a/b/cpu.max", "300000 100000\n"}},
       3.0},
      {"v2, seen from a container: its cgroup at the top",
       "0::/system.slice/docker-1.scope\n",
       {{"cpu.max", "200000 100000\n"}},
       2.0},
      {"v2, no file at all", "0::/app.slice\n", {}, std::nullopt},
      {"v1, cpu,cpuacct",
       "12:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n1:name=systemd:/docker/x\n",
       {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       2.5},
      {"v1, no limit",
       "4:cpu,cpuacct:/docker/x\n",
       {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1, seen from a container: its cgroup at the top",
       "1:cpu:/docker/x\n",
       {{"cpu/cpu.cfs_quota_us", "400000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       4.0},
      {"v1, the controllers' folder known only by the link named cpu",
       "4:cpu,cpuacct:/x\n",
       {{"cpu/x/cpu.cfs_quota_us", "200000\n"}, {"cpu/x/cpu.cfs_period_us", "100000\n"}},
       2.0},
      {"v1, a period but no quota", "4:cpu,cpuacct:/x\n", {{"cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}}, std::nullopt},
      {"v1, the memory controller's folder is not read",
       "12:memory:/x\n",
       {{"memory/x/cpu.cfs_quota_us", "100000\n"}, {"memory/x/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"both, the tighter wins",
       "1:cpu:/x\n0::/x\n",
       {{"cpu/x/cpu.cfs_quota_us", "300000\n"}, {"cpu/x/cpu.cfs_period_us", "100000\n"}, {"x/cpu.max", "600000 100000\n"}},
       3.0},
      {"no cgroup lines", "", {{"cpu.max", "100000 100000\n"}}, std::nullopt},
      {"lines that do not read", "garbage\n0:\n", {{"cpu.max", "100000 100000\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new tree for every row, so that a parent's file from one case cannot tighten the quota of
    // the next.
    TempTree root;
    for (const auto& [path, text] : c.files) root.write(path, text);
    EXPECT_EQ(cgroup_quota(c.proc_cgroup, root.path()), c.quota) << c.what;
  }
  // No cgroup file system at all.
  EXPECT_EQ(cgroup_quota("0::/x\n4:cpu:/x\n", "/nonexistent-cgroup-root"), std::nullopt);
}

TEST(AvailableCpus, ProcessorsAllowed) {
  struct Case {
    std::size_t affinity;
    std::optional<double> quota;
    std::size_t allowed;
  };
  // A quota of 0.5 rounds down to 0 and is lifted to 1. With affinity 0 the quota decides alone,
  // so 3.0 gives 3. The value 1e30 is capped at 1e9 before its conversion to an integer, which
  // could not hold it, and the affinity of 8 then wins.
  const std::vector<Case> cases = {
      {64, std::nullopt, 64}, {64, 2.0, 2}, {64, 1.5, 1}, {64, 2.99, 2}, {64, 0.5, 1},
      {2, 8.0, 2},            {1, std::nullopt, 1}, {0, std::nullopt, 1}, {0, 3.0, 3}, {8, 1e30, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processors_allowed(c.affinity, c.quota), c.allowed)
        << c.affinity << " processors, quota " << (c.quota ? std::to_string(*c.quota) : "none");
  }
}

#if defined(__linux__)
// The first processor this process may run on; -1 when none is known.
int first_allowed_processor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  // Processor 0 may be outside the mask, so a permitted number is looked up rather than assumed.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

// Only the presence of this variable is tested, not its value.
constexpr char kReportPool[] = "MORVEX_TEST_REPORT_POOL";

// This test runs itself again under `taskset` with one processor: there the
// process-wide pool starts one worker, however many the machine has. In the
// child it only reports the pool's size.
TEST(AvailableCpus, PoolUnderTasksetHasOneWorker) {
  // This branch has to come first: the child runs the same test body, and without the early return
  // it would launch a further child, and so on.
  if (std::getenv(kReportPool) != nullptr) {
    std::printf("pool workers: %zu\n", default_pool().worker_count());
    return;
  }
  if (std::system("command -v taskset > /dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset here";
  const int cpu = first_allowed_processor();
  ASSERT_GE(cpu, 0);
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is held back for it. The link gives
  // the binary's absolute path, which stays valid from another working folder.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  TempTree dir;
  // The filter limits the child to this one test, and the quotes keep a path with spaces in one
  // piece.
  const std::string output = test_tree::run_in(
      dir.path(), std::string(kReportPool) + "=1 taskset -c " + std::to_string(cpu) + " '" + self +
                      "' --gtest_filter=AvailableCpus.PoolUnderTasksetHasOneWorker");
  // The newline is part of the searched text; without it "pool workers: 16" would match too.
  EXPECT_NE(output.find("pool workers: 1\n"), std::string::npos) << output;
  // Here, the pool has as many as this process may use.
  EXPECT_EQ(default_pool().worker_count(), available_cpus());
}
#endif

}  // namespace
}  // namespace morvex::core::thread_pool
