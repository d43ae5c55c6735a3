#pragma once
// The processors this process may use: the CPUs of its affinity mask and the
// share of CPU time that its control groups' quotas allow, whichever is
// smaller. The count of the machine's CPUs says neither: under taskset or a
// container's quota the process gets far fewer, and more threads than that
// only wait for each other.

#include <filesystem>
#include <optional>
#include <string_view>

namespace blv::viewer {

// The CPUs the process may use now: at least 1.
[[nodiscard]] int usable_cpus();

// The CPUs that the quotas allow, from the text of /proc/self/cgroup and of
// /proc/self/mountinfo, with the paths they name read under root: cpu.max
// (version 2) or cpu.cfs_quota_us over cpu.cfs_period_us (version 1) of the
// process's group and of every group above it, rounded up, the smallest
// wins. Nothing when no group has a quota.
[[nodiscard]] std::optional<int> cgroup_cpu_limit(std::string_view self_cgroup,
                                                  std::string_view mountinfo,
                                                  const std::filesystem::path& root);

}  // namespace blv::viewer
