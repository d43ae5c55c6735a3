// The CPU count: the quota read from fake control-group trees of both
// versions (as a container or a systemd slice lays them out), and the
// affinity mask of the calling thread for real.

#include "viewer/cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/temp_dir.hpp"

namespace blv::viewer {
namespace {

// In a mountinfo line the fourth field is the mount's root within its file system, the fifth is
// the mount point, and the type follows the lone dash.
constexpr std::string_view kVersion2Mount =
    "25 1 0:22 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// Version 1 mounts its controllers separately, so the reader has to pick the mount whose options
// name cpu; the memory line is there to be passed over.
constexpr std::string_view kVersion1Mounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "34 32 0:31 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

// Builds a fake file tree under a temporary directory, which the tests hand to cgroup_cpu_limit as
// the root for its paths.
class CgroupLimitTest : public testing::TempDirTest {
 protected:
  void write(const std::string& path, std::string_view text) const {
    // relative_path drops the leading slash. Joined as it stands, an absolute path would replace
    // dir() and the write would go to the machine's real /sys.
    const std::filesystem::path full = dir() / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
};

TEST_F(CgroupLimitTest, QuotasOfBothVersions) {
  // self and mountinfo stand in for the texts of /proc/self/cgroup and /proc/self/mountinfo, files
  // holds paths with their contents, and an empty cpus means that no limit is found.
  struct Case {
    std::string_view name;
    std::string self;
    std::string mountinfo;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<int> cpus;
  };
  const std::string v1_group = "/sys/fs/cgroup/cpu,cpuacct/docker/abc/";
  // The limit is quota over period, rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 / 100000
  // gives 1, never 0. Where several quotas apply, the smallest counts.
  const Case cases[] = {
      {"version 2, two CPUs",
       "0::/user.slice/app\n",
       std::string(kVersion2Mount),
       {{"/sys/fs/cgroup/user.slice/app/cpu.max", "200000 100000\n"}},
       2},
      {"version 2, no quota",
       "0::/user.slice/app\n",
       std::string(kVersion2Mount),
       {{"/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"version 2, a share rounds up",
       "0::/app\n",
       std::string(kVersion2Mount),
       {{"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       2},
      {"version 2, a smaller quota above wins",
       "0::/user.slice/app\n",
       std::string(kVersion2Mount),
       {{"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"},
        {"/sys/fs/cgroup/user.slice/app/cpu.max", "400000 100000\n"}},
       1},
      {"version 1, three CPUs",
       "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n",
       std::string(kVersion1Mounts),
       {{v1_group + "cpu.cfs_quota_us", "300000\n"}, {v1_group + "cpu.cfs_period_us", "100000\n"}},
       3},
      {"version 1, no quota",
       "4:cpu,cpuacct:/docker/abc\n",
       std::string(kVersion1Mounts),
       {{v1_group + "cpu.cfs_quota_us", "-1\n"}, {v1_group + "cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"version 1 inside a container, the group is the mount's root",
       "4:cpu:/docker/abc\n",
       "40 30 0:30 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       1},
      {"cpuacct alone holds no quota",
       "2:cpuacct:/x\n",
       "34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n",
       {{"/sys/fs/cgroup/cpuacct/x/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuacct/x/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"both versions mounted, the smaller wins",
       "4:cpu,cpuacct:/docker/abc\n0::/app\n",
       std::string(kVersion1Mounts) + std::string(kVersion2Mount),
       {{v1_group + "cpu.cfs_quota_us", "600000\n"},
        {v1_group + "cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/app/cpu.max", "400000 100000\n"}},
       4},
      {"no group file system", "0::/\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, std::nullopt},
      {"unreadable quota files", "0::/app\n", std::string(kVersion2Mount), {}, std::nullopt},
      {"a malformed quota",
       "0::/app\n",
       std::string(kVersion2Mount),
       {{"/sys/fs/cgroup/app/cpu.max", "lots\n"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share paths, so the last tree has to go first. Otherwise the cpu.max of 400000 from
    // the case with both versions would still be there for "unreadable quota files", which would
    // then give 4 instead of no limit.
    std::filesystem::remove_all(dir() / "sys");
    for (const auto& [path, text] : c.files) write(path, text);
    EXPECT_EQ(cgroup_cpu_limit(c.self, c.mountinfo, dir()), c.cpus);
  }
}

// Reads to the end of the stream without asking for a size, since files under /proc report a size
// of 0.
std::string read_all(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real quota of the group this test process runs in, or nothing if it has none.
std::optional<int> quota_here() {
  return cgroup_cpu_limit(read_all("/proc/self/cgroup"), read_all("/proc/self/mountinfo"), "/");
}

// The affinity mask of the calling thread, narrowed for real and given back.
TEST(UsableCpusTest, FollowsTheAffinityMask) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
  EXPECT_LE(usable_cpus(), CPU_COUNT(&original));
  std::vector<std::size_t> allowed;
  // Takes the first two CPUs the thread may use rather than assuming 0 and 1: a mask of 3, 5 and 6
  // gives 3 and 5. With a single CPU only the count of 1 is tried.
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  }
  for (std::size_t count = 1; count <= allowed.size(); ++count) {
    SCOPED_TRACE(count);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (std::size_t k = 0; k < count; ++k) CPU_SET(allowed[k], &narrow);
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
    // The count is stored and the full mask put back before anything is compared, so a failed
    // comparison cannot leave later tests on a narrowed thread.
    const int cpus = usable_cpus();
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    // A quota of the group the tests run in may narrow it further.
    const int quota = quota_here().value_or(static_cast<int>(count));
    // With two CPUs in the mask and a quota of one, 1 is expected; without a quota the mask alone
    // decides.
    EXPECT_EQ(cpus, std::min(static_cast<int>(count), quota));
  }
}

}  // namespace
}  // namespace blv::viewer
