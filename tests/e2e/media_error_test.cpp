// Reads that fail for real: a small btrfs file system on a loop device, in a
// mount namespace of the test's own, with one data block of a log overwritten
// underneath it, so that reading that block fails its checksum and the kernel
// answers EIO. Each phase that reads is made to meet it: the load on one
// thread and on several, a redraw, a search, and the load and the search of a
// compressed log, where the decoding meets it. Each must end in the error stop
// "Disk-media error", status 255, with the terminal given back.
//
// Needs root, a loop device, btrfs and mkfs.btrfs; skips with the reason
// where one is missing. Nothing outlives the test: the image is unlinked as
// soon as it is open, the loop device clears itself when the file system is
// unmounted, and the mount lives in a namespace that dies with the process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

namespace fs = std::filesystem;
using hostile::at_prompt;
using hostile::ended_cleanly;
using hostile::view;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::size_t kSector = 4096;  // btrfs checksums data in blocks of this size
constexpr std::int64_t kImageSize = 160 * kMiB;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Runs a program with its output thrown away; true when it exits with 0.
bool run_quietly(const std::vector<std::string>& words) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A btrfs file system mounted in a scratch directory. reason() says why it
// could not be had; the rest is only used when it is empty.
class FailingDisk {
 public:
  FailingDisk() { reason_ = set_up(); }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;
  ~FailingDisk() {
    if (mounted_) ::umount2(mount_point().c_str(), MNT_DETACH);
    if (image_ >= 0) ::close(image_);
  }

  [[nodiscard]] const std::string& reason() const { return reason_; }
  [[nodiscard]] std::string mount_point() const { return scratch_.path() + "/mnt"; }

  // Writes a log of lines "line 0000001"... of at least size bytes, with a
  // marker at the start of the block at offset (a multiple of the block
  // size), and returns the place of that block in the image.
  std::int64_t write_log(const std::string& name, std::int64_t size, std::int64_t offset,
                         std::string_view marker) {
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + 16);
    char line[32];
    for (int n = 1; static_cast<std::int64_t>(text.size()) < size; ++n) {
      std::snprintf(line, sizeof line, "line %07d\n", n);
      text += line;
    }
    text.replace(static_cast<std::size_t>(offset), marker.size(), marker);
    const std::string path = mount_point() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << errno_text(path);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    return find_in_image(marker);
  }

  // The same log as gzip data of stored deflate blocks (its text is in the
  // file as it stands, so the marker's block can be found in the image), with
  // the marker at the start of the file's block at offset.
  std::int64_t write_gzip_log(const std::string& name, std::int64_t size, std::int64_t offset,
                              std::string_view marker) {
    constexpr std::int64_t kStored = 65535;  // text in a stored block, after its 5-byte header
    constexpr std::int64_t kHeader = 10;
    std::string text;
    char line[32];
    for (int n = 1; static_cast<std::int64_t>(text.size()) < size; ++n) {
      std::snprintf(line, sizeof line, "line %07d\n", n);
      text += line;
    }
    const std::int64_t block = (offset - kHeader) / (kStored + 5);
    const std::int64_t within = offset - kHeader - block * (kStored + 5) - 5;
    EXPECT_GE(within, 0) << "the offset falls on a stored block's header";
    text.replace(static_cast<std::size_t>(block * kStored + within), marker.size(), marker);
    std::string data("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    for (std::size_t at = 0; at < text.size(); at += kStored) {
      const std::size_t n = std::min<std::size_t>(kStored, text.size() - at);
      data += static_cast<char>(at + n >= text.size() ? 1 : 0);
      for (const std::size_t word : {n, n ^ 0xffffU}) {
        data += static_cast<char>(word & 0xff);
        data += static_cast<char>((word >> 8) & 0xff);
      }
      data.append(text, at, n);
    }
    // The trailer: the text's CRC-32 and its length.
    std::uint32_t crc = 0xffffffffU;
    for (const char c : text) {
      crc ^= static_cast<unsigned char>(c);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    crc ^= 0xffffffffU;
    for (const std::uint32_t word : {crc, static_cast<std::uint32_t>(text.size())}) {
      for (int k = 0; k < 4; ++k) data += static_cast<char>((word >> (8 * k)) & 0xff);
    }
    const std::string path = mount_point() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << errno_text(path);
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    return find_in_image(marker);
  }

  // Overwrites the block at place in the image and drops the log's cached
  // pages, so that the next read of that block goes to the device and fails.
  void break_block(const std::string& name, std::int64_t place) {
    const std::string garbage(kSector, '#');
    ASSERT_EQ(::pwrite(image_, garbage.data(), garbage.size(), static_cast<off_t>(place)),
              static_cast<ssize_t>(garbage.size()));
    ASSERT_EQ(::fdatasync(image_), 0);
    const int fd = ::open((mount_point() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
  }

  // True when reading the byte at offset of the log fails with EIO now.
  [[nodiscard]] bool read_fails(const std::string& name, std::int64_t offset) const {
    const int fd = ::open((mount_point() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    const bool failed = ::pread(fd, &byte, 1, static_cast<off_t>(offset)) < 0 && errno == EIO;
    ::close(fd);
    return failed;
  }

 private:
  std::string set_up() {
    if (::geteuid() != 0) return "needs root (a loop device and a mount)";
    std::string mkfs;
    for (const char* candidate :
         {"/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs", "/usr/bin/mkfs.btrfs"}) {
      if (::access(candidate, X_OK) == 0) mkfs = candidate;
    }
    if (mkfs.empty()) return "mkfs.btrfs is not installed (btrfs-progs)";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return errno_text("/dev/loop-control");
    // A mount namespace of this process: the mount dies with it whatever
    // happens, and no one else sees it.
    if (::unshare(CLONE_NEWNS) != 0) return errno_text("unshare(CLONE_NEWNS)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return errno_text("making the mounts private");
    }

    const std::string image = scratch_.path() + "/disk.img";
    image_ = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (image_ < 0 || ::ftruncate(image_, kImageSize) != 0) return errno_text("the image");
    if (!run_quietly({mkfs, "-q", "-f", "-d", "single", "-m", "single", image})) {
      return "mkfs.btrfs failed";
    }
    ::unlink(image.c_str());

    const std::optional<std::string> device = attach_loop();
    if (!device) return errno_text("attaching a loop device");
    fs::create_directory(mount_point());
    const int mounted = ::mount(device->c_str(), mount_point().c_str(), "btrfs", 0, nullptr);
    const int mount_error = errno;
    ::close(loop_);  // the mount holds the device; it clears itself at the unmount
    loop_ = -1;
    if (mounted != 0) {
      errno = mount_error;
      return errno_text("mounting btrfs");
    }
    mounted_ = true;
    return "";
  }

  // A free loop device on the image, cleared automatically once unused.
  std::optional<std::string> attach_loop() {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return std::nullopt;
    std::optional<std::string> device;
    // Others may take the same free device at the same moment: try again.
    for (int attempt = 0; attempt < 20 && !device; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      std::string path = "/dev/loop" + std::to_string(number);
      if (::access(path.c_str(), F_OK) != 0) {
        // No node for it in /dev: one of our own, in the scratch directory.
        path = scratch_.path() + "/loop" + std::to_string(number);
        if (::mknod(path.c_str(), S_IFBLK | 0600, ::makedev(7U, static_cast<unsigned>(number))) !=
            0)
          break;
      }
      loop_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (loop_ < 0) break;
      if (::ioctl(loop_, LOOP_SET_FD, image_) != 0) {
        ::close(loop_);
        loop_ = -1;
        if (errno == EBUSY) continue;
        break;
      }
      loop_info64 info{};
      info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop_, LOOP_SET_STATUS64, &info) != 0) {
        ::ioctl(loop_, LOOP_CLR_FD, 0);
        ::close(loop_);
        loop_ = -1;
        break;
      }
      device = path;
    }
    ::close(control);
    return device;
  }

  std::int64_t find_in_image(std::string_view marker) const {
    constexpr std::size_t kChunk = 4 * kMiB;
    std::string chunk(kChunk + marker.size(), '\0');
    for (std::int64_t at = 0; at < kImageSize; at += static_cast<std::int64_t>(kChunk)) {
      const ssize_t got = ::pread(image_, chunk.data(), chunk.size(), static_cast<off_t>(at));
      if (got <= 0) break;
      const std::size_t found =
          std::string_view(chunk.data(), static_cast<std::size_t>(got)).find(marker);
      if (found != std::string_view::npos) return at + static_cast<std::int64_t>(found);
    }
    ADD_FAILURE() << "the log's block is not in the image";
    return -1;
  }

  ScratchDir scratch_;
  std::string reason_;
  int image_ = -1;
  int loop_ = -1;
  bool mounted_ = false;
};

// Brings session to the viewer's search and runs one that finds nothing.
void search_for_nothing(PtySession& session) {
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send("nowhere to be found\r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)")) << session.text();
  session.send("n");
}

TEST(MediaError, EveryPhaseThatReadsStopsWithDiskMediaError) {
  enum class Phase { kLoad, kRedraw, kSearch };
  struct Case {
    std::string_view name;
    std::int64_t size;    // of the log
    std::int64_t broken;  // offset of the broken block in it
    Phase phase;
    bool gzip = false;  // the log compressed: the decoding meets the error
  };
  // Logs under 8 MiB are indexed and searched on one thread, larger ones on
  // several (where the machine has the cores).
  const Case cases[] = {
      {"load, one thread", 1 * kMiB, 512 * 1024, Phase::kLoad},
      {"load, several threads", 40 * kMiB, 24 * kMiB, Phase::kLoad},
      {"redraw of the last page", 1 * kMiB, 1 * kMiB - kSector, Phase::kRedraw},
      {"search, one thread", 1 * kMiB, 768 * 1024, Phase::kSearch},
      {"search, several threads", 40 * kMiB, 32 * kMiB, Phase::kSearch},
      {"gzip: load", 4 * kMiB, 2 * kMiB, Phase::kLoad, true},
      {"gzip: search", 40 * kMiB, 24 * kMiB, Phase::kSearch, true},
  };
  FailingDisk disk;
  if (!disk.reason().empty()) GTEST_SKIP() << "no failing disk to be had: " << disk.reason();

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "log" + std::to_string(++n) + ".log";
    const std::string marker = "@@ the broken block of " + name + " @@";
    const std::int64_t place = c.gzip ? disk.write_gzip_log(name, c.size, c.broken, marker)
                                      : disk.write_log(name, c.size, c.broken, marker);
    ASSERT_GE(place, 0);
    ASSERT_EQ(place % static_cast<std::int64_t>(kSector), 0);

    PtySession session(blv_options(disk.mount_point()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    if (c.phase == Phase::kLoad) {
      disk.break_block(name, place);
      ASSERT_TRUE(disk.read_fails(name, c.broken)) << "the broken block still reads";
      session.send(name + "\r");
    } else {
      ASSERT_TRUE(view(session, name)) << session.text();
      disk.break_block(name, place);
      ASSERT_TRUE(disk.read_fails(name, c.broken)) << "the broken block still reads";
      if (c.phase == Phase::kRedraw) {
        session.send(kEnd);
      } else {
        search_for_nothing(session);
      }
    }
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.text();
    EXPECT_NE(session.text().find("Disk-media error in module "), std::string::npos)
        << session.text();
    EXPECT_EQ(session.output().find("terminate called"), std::string::npos);
    hostile::answer_error_stop(session);
    EXPECT_TRUE(ended_cleanly(session, 255));
  }
}

}  // namespace
}  // namespace blv::testing
