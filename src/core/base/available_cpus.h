// How many processors this process may keep busy, which sizes the worker pool:
// those of its affinity mask (taskset, a container's cpuset), fewer when the
// CPU quota of its cgroup allows fewer. A quota counts whole processors,
// rounded down and at least one, as Node's os.availableParallelism() counts
// them, so that the pool and the JavaScript side agree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::core::thread_pool {

// The processors this process may run on now: the affinity mask, bounded by the
// cgroup quota (cgroup_quota over /proc/self/cgroup and /sys/fs/cgroup). At
// least one; where the system tells neither, the processors of the host.
std::size_t available_cpus();

// The pieces, each a pure function of what it is given.

// The processors a cgroup v2 `cpu.max` allows: "200000 100000" gives 2.0; none
// for "max 100000" (no limit) and for a text that does not read so.
std::optional<double> cpu_max_quota(std::string_view cpu_max);

// The same for a cgroup v1 pair, cpu.cfs_quota_us and cpu.cfs_period_us:
// ("250000", "100000") gives 2.5; none for a quota of -1 (no limit).
std::optional<double> cfs_quota(std::string_view quota_us, std::string_view period_us);

// The tightest CPU quota of the cgroups of a process whose /proc/<pid>/cgroup
// reads `proc_cgroup`, its files read under `cgroup_root` (/sys/fs/cgroup):
// the v2 `cpu.max` ("0::<path>") and the v1 cpu controller's pair
// ("<n>:cpu,cpuacct:<path>", under cgroup_root/cpu,cpuacct), each in the
// process's own cgroup and every one above it, as a parent's quota binds its
// children too. Missing or unreadable files count as no limit; none when no
// cgroup has one.
std::optional<double> cgroup_quota(std::string_view proc_cgroup, const std::string& cgroup_root);

// What `affinity` processors (0: unknown) make under `quota`: the smaller of
// the two, the quota rounded down, and at least one.
std::size_t processors_allowed(std::size_t affinity, std::optional<double> quota);

}  // namespace morvex::core::thread_pool
