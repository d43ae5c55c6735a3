// The CPUs a process may use. The affinity mask comes from the kernel
// directly; the quotas are read from the control-group file system, found
// through the process's own mount table, so that a container that mounts its
// groups elsewhere, or shows its own group as the root, is read right.

#include "viewer/cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace blv::viewer {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::int64_t> to_number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first line of a file, without its line end; nothing when unreadable.
std::optional<std::string> first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// quota / period rounded up: a share of 1.5 CPUs keeps two threads busy
// part of the time, which is still faster than one.
std::optional<int> cpus_of(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<int>(std::max<std::int64_t>(1, (quota + period - 1) / period));
}

std::optional<int> version2_limit(const std::filesystem::path& group) {
  const std::optional<std::string> line = first_line(group / "cpu.max");
  if (!line) return std::nullopt;
  const std::vector<std::string_view> fields = split(*line, ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  const auto quota = to_number(fields[0]);
  const auto period = to_number(fields[1]);
  if (!quota || !period) return std::nullopt;
  return cpus_of(*quota, *period);
}

std::optional<int> version1_limit(const std::filesystem::path& group) {
  const std::optional<std::string> quota_line = first_line(group / "cpu.cfs_quota_us");
  const std::optional<std::string> period_line = first_line(group / "cpu.cfs_period_us");
  if (!quota_line || !period_line) return std::nullopt;
  const auto quota = to_number(*quota_line);
  const auto period = to_number(*period_line);
  if (!quota || !period) return std::nullopt;
  return cpus_of(*quota, *period);
}

// One hierarchy that may hold a CPU quota: where it is mounted, the group
// path of its mount's root, and the process's group in it.
struct Hierarchy {
  bool version2 = false;
  std::string mount_point;
  std::string mount_root;
  std::string group;
};

// The smallest limit of the process's group and of the groups above it that
// the mount shows: the process's path is given from the hierarchy's top, the
// mount shows it from the mount's root down.
std::optional<int> hierarchy_limit(const Hierarchy& h, const std::filesystem::path& root) {
  std::string_view group = h.group;
  const std::string_view mount_root = h.mount_root == "/" ? "" : std::string_view(h.mount_root);
  if (!group.starts_with(mount_root)) return std::nullopt;
  group.remove_prefix(mount_root.size());
  std::filesystem::path dir = root / std::filesystem::path(h.mount_point).relative_path();
  const auto limit_at = [&](const std::filesystem::path& at) {
    return h.version2 ? version2_limit(at) : version1_limit(at);
  };
  std::optional<int> best = limit_at(dir);
  for (const std::string_view name : split(group, '/')) {
    if (name.empty()) continue;
    dir /= name;
    const std::optional<int> here = limit_at(dir);
    if (here && (!best || *here < *best)) best = here;
  }
  return best;
}

// The mounted hierarchies of mountinfo that may hold a CPU quota: cgroup2,
// and the version 1 hierarchy with the cpu controller.
std::vector<Hierarchy> quota_mounts(std::string_view mountinfo) {
  std::vector<Hierarchy> mounts;
  for (const std::string_view line : split(mountinfo, '\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    Hierarchy h;
    h.mount_root = before[3];
    h.mount_point = before[4];
    if (after[0] == "cgroup2") {
      h.version2 = true;
    } else if (after[0] == "cgroup") {
      const std::vector<std::string_view> options = split(after[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
    } else {
      continue;
    }
    mounts.push_back(std::move(h));
  }
  return mounts;
}

std::string read_all(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<int> cgroup_cpu_limit(std::string_view self_cgroup, std::string_view mountinfo,
                                    const std::filesystem::path& root) {
  // hierarchy-id:controllers:path; version 2 is "0::path".
  std::string version2_group;
  std::string cpu_group;
  for (const std::string_view line : split(self_cgroup, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (controllers.empty()) {
      version2_group = path;
    } else {
      const std::vector<std::string_view> names = split(controllers, ',');
      if (std::find(names.begin(), names.end(), "cpu") != names.end()) cpu_group = path;
    }
  }
  std::optional<int> best;
  for (Hierarchy& h : quota_mounts(mountinfo)) {
    h.group = h.version2 ? version2_group : cpu_group;
    if (h.group.empty()) continue;
    const std::optional<int> limit = hierarchy_limit(h, root);
    if (limit && (!best || *limit < *best)) best = limit;
  }
  return best;
}

int usable_cpus() {
  int cpus = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  const std::optional<int> quota =
      cgroup_cpu_limit(read_all("/proc/self/cgroup"), read_all("/proc/self/mountinfo"), "/");
  if (quota) cpus = std::min(cpus, *quota);
  return cpus;
}

}  // namespace blv::viewer
