#include "core/base/available_cpus.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace morvex::core::thread_pool {
namespace {

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal integer, sign allowed, nothing around it but white space.
std::optional<long long> integer(std::string_view text) {
  text = trim(text);
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

std::optional<double> ratio(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

// The text of a small file; none when it cannot be read. The files of /proc
// and of cgroups report no size, so the file is read to its end.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// One line of /proc/<pid>/cgroup: "<hierarchy>:<controllers>:<path>".
struct CgroupLine {
  std::string_view controllers;
  std::string_view path;
};

std::vector<CgroupLine> cgroup_lines(std::string_view text) {
  std::vector<CgroupLine> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos || line.substr(second + 1).empty()) continue;
    lines.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return lines;
}

bool lists_cpu(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    controllers = comma == std::string_view::npos ? std::string_view() : controllers.substr(comma + 1);
  }
  return false;
}

// Calls `read` with the folder of the cgroup at `path` under `base`, then of
// each cgroup above it, up to `base` itself. Seen from inside a container, the
// cgroup file system often has the container's own cgroup at its top while
// `path` names it as the host does: the walk up reaches it there.
template <typename Read>
void for_each_level(const std::string& base, std::string_view path, Read read) {
  std::string_view level = path;
  while (!level.empty() && level.back() == '/') level.remove_suffix(1);
  for (;;) {
    read(base + std::string(level));
    if (level.empty()) return;
    const std::size_t slash = level.rfind('/');
    level = level.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
}

void keep_smaller(std::optional<double>& tightest, std::optional<double> quota) {
  if (quota && (!tightest || *quota < *tightest)) tightest = quota;
}

// The processors of the calling thread's affinity mask; 0 when the system
// does not tell. The mask is grown for machines of more than 1024 processors.
std::size_t affinity_count() {
#if defined(__linux__)
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 8) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) return static_cast<std::size_t>(CPU_COUNT_S(size, set.get()));
    if (errno != EINVAL) return 0;
  }
#endif
  return 0;
}

}  // namespace

std::optional<double> cpu_max_quota(std::string_view cpu_max) {
  cpu_max = trim(cpu_max);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota = cpu_max.substr(0, space);
  if (quota == "max") return std::nullopt;
  const std::optional<long long> limit = integer(quota);
  const std::optional<long long> period = integer(cpu_max.substr(space + 1));
  if (!limit || !period) return std::nullopt;
  return ratio(*limit, *period);
}

std::optional<double> cfs_quota(std::string_view quota_us, std::string_view period_us) {
  const std::optional<long long> quota = integer(quota_us);
  const std::optional<long long> period = integer(period_us);
  if (!quota || !period) return std::nullopt;
  return ratio(*quota, *period);
}

std::optional<double> cgroup_quota(std::string_view proc_cgroup, const std::string& cgroup_root) {
  std::optional<double> tightest;
  for (const CgroupLine& line : cgroup_lines(proc_cgroup)) {
    if (line.controllers.empty()) {
      // cgroup v2: one hierarchy, at the root of the cgroup file system.
      for_each_level(cgroup_root, line.path, [&](const std::string& folder) {
        if (std::optional<std::string> text = read_small_file(folder + "/cpu.max")) {
          keep_smaller(tightest, cpu_max_quota(*text));
        }
      });
    } else if (lists_cpu(line.controllers)) {
      // cgroup v1: the cpu controller's own hierarchy, in a folder named by
      // its controllers ("cpu,cpuacct"), often also linked as "cpu".
      std::vector<std::string> bases = {cgroup_root + "/" + std::string(line.controllers)};
      if (line.controllers != "cpu") bases.push_back(cgroup_root + "/cpu");
      for (const std::string& base : bases) {
        for_each_level(base, line.path, [&](const std::string& folder) {
          std::optional<std::string> quota = read_small_file(folder + "/cpu.cfs_quota_us");
          std::optional<std::string> period = read_small_file(folder + "/cpu.cfs_period_us");
          if (quota && period) keep_smaller(tightest, cfs_quota(*quota, *period));
        });
      }
    }
  }
  return tightest;
}

std::size_t processors_allowed(std::size_t affinity, std::optional<double> quota) {
  std::size_t allowed = affinity;
  if (quota) {
    // A quota past any processor count reads as no bound at all.
    const double whole = std::floor(std::min(*quota, 1e9));
    const auto by_quota = static_cast<std::size_t>(whole);
    if (allowed == 0 || by_quota < allowed) allowed = by_quota;
  }
  return std::max<std::size_t>(allowed, 1);
}

std::size_t available_cpus() {
  std::size_t affinity = affinity_count();
  if (affinity == 0) affinity = std::thread::hardware_concurrency();
  std::optional<double> quota;
#if defined(__linux__)
  if (std::optional<std::string> own = read_small_file("/proc/self/cgroup")) {
    quota = cgroup_quota(*own, "/sys/fs/cgroup");
  }
#endif
  return processors_allowed(affinity, quota);
}

}  // namespace morvex::core::thread_pool
