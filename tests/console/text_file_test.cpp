// File number 1: which entry a name opens, reads at any offset of a file
// that changes, and the error stops of opening and using the file.

#include "console/text_file.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/error.hpp"
#include "temp_dir.hpp"

namespace blv::console {
namespace {

using testing::stop_message;

using TextFileTest = testing::TempDirTest;

// One reference from open_file is kept while the file grows, shrinks and loses its name, so length
// and read_at must answer from the file as it is now, not from what was seen at opening.
TEST_F(TextFileTest, FollowsAFileThatGrowsOrVanishes) {
  write_file("t.log", "one\n");
  open_text("T.LOG");
  const TextFile& file = open_file();
  std::array<char, 16> buffer{};
  // The string takes just the count read_at returns, so bytes left in the shared buffer by an
  // earlier, longer read never show in a result.
  const auto read = [&](std::int64_t offset) {
    return std::string(buffer.data(), file.read_at(offset, buffer));
  };
  EXPECT_EQ(file.length(), 4);
  EXPECT_EQ(read(0), "one\n");
  EXPECT_EQ(read(4), "");
  {
    // The inner scope closes the stream, which flushes it: without that the four new bytes could
    // still sit in its buffer when length is asked.
    std::ofstream out("t.log", std::ios::binary | std::ios::app);
    out << "two\n";
  }
  EXPECT_EQ(file.length(), 8);
  EXPECT_EQ(read(4), "two\n");

  // Cut to two bytes, the file ends before offset 4. A read there gives nothing, just as one
  // exactly at the end does, and is no error stop.
  std::filesystem::resize_file("t.log", 2);
  EXPECT_EQ(read(0), "on");
  EXPECT_EQ(read(4), "");

  // Removing takes away only the name; the open descriptor still reaches the two bytes left.
  std::filesystem::remove("t.log");
  EXPECT_EQ(read(0), "on");
}

TEST_F(TextFileTest, ReadAtGivesWhatIsThere) {
  write_file("t.log", "abcdef");
  open_text("T.LOG");
  std::array<char, 10> buffer{};
  // Ten bytes are asked for at offset 2 of a six-byte file, so the count is the 4 that remain.
  EXPECT_EQ(open_file().read_at(2, buffer), 4u);
  EXPECT_EQ(std::string_view(buffer.data(), 4), "cdef");
  EXPECT_EQ(open_file().read_at(6, buffer), 0u);
  EXPECT_EQ(open_file().read_at(1'000'000, buffer), 0u);
  EXPECT_EQ(open_file().length(), 6);
}

// /proc/self/pagemap refuses reads whose offset or count is not a multiple
// of its 8-byte records; any read of it still gives its bytes.
TEST_F(TextFileTest, ReadAtAnyOffsetOfAFileThatWantsAlignedReads) {
  const TextFile file("/proc/self/pagemap");
  // The furthest read below starts at 4095 and takes 13 bytes, ending at 4108, within these 4160.
  // Start and size here are both multiples of 8, so this reference read is one the file accepts
  // directly.
  std::array<char, 4096 + 64> aligned{};
  ASSERT_EQ(file.read_at(4096, aligned), aligned.size());
  // None of these offsets is a multiple of 8, nor is the count of 13. The last starts at byte 8191
  // of the file, so it also crosses the 4096-byte boundary at 8192.
  for (const std::size_t offset : {1U, 7U, 4095U}) {
    SCOPED_TRACE(offset);
    std::array<char, 13> buffer{};
    ASSERT_EQ(file.read_at(4096 + static_cast<std::int64_t>(offset), buffer), buffer.size());
    EXPECT_EQ(std::string_view(buffer.data(), buffer.size()),
              std::string_view(aligned.data() + offset, buffer.size()));
  }
}

TEST_F(TextFileTest, OperationsNeedAnOpenFile) {
  EXPECT_EQ(stop_message([] { (void)open_file(); }), message::kBadFileNameOrNumber);
  close_text();  // nothing open: nothing happens
  close_text();

  write_file("a.log", "A\n");
  write_file("b.log", "B\n");
  open_text("A.LOG");
  // Opening never closes the earlier file by itself; close_text has to come first.
  EXPECT_EQ(stop_message([] { open_text("B.LOG"); }), message::kFileAlreadyOpen);
  EXPECT_EQ(first_line(), "A");  // the first file stays open
  close_text();
  EXPECT_EQ(stop_message([] { (void)open_file(); }), message::kBadFileNameOrNumber);
  open_text("B.LOG");
  EXPECT_EQ(first_line(), "B");
}

TEST_F(TextFileTest, OpensTheEntryACapitalisedNameStandsFor) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;  // path, first line
    std::string typed;
    std::string expected;
  };
  // In the listing order case b.log is created first, yet B.log is expected, as capital B sorts
  // before small b. In the last case the directory LOGS matches the typed name exactly and still
  // loses to the file logs.
  const Case cases[] = {
      {"mixed case entry", {{"Mixed.Log", "mixed"}}, "MIXED.LOG", "mixed"},
      {"exact name wins", {{"x.log", "lower"}, {"X.LOG", "upper"}}, "X.LOG", "upper"},
      {"first in listing order", {{"b.log", "lower"}, {"B.log", "upper B"}}, "B.LOG", "upper B"},
      {"directory part", {{"Sub/inner.txt", "inner"}}, "SUB/INNER.TXT", "inner"},
      {"backslash separates", {{"Sub/inner.txt", "inner"}}, "SUB\\INNER.TXT", "inner"},
      {"dot parts", {{"a.log", "a"}, {"Sub/x", "x"}}, "./SUB/../A.LOG", "a"},
      {"entry with two dots", {{"syslog.1.gz", "rotated"}}, "SYSLOG.1.GZ", "rotated"},
      {"entry with + and ,", {{"a+b,c.log", "odd"}}, "A+B,C.LOG", "odd"},
      {"entry with a letter and a colon", {{"c:d.log", "colon"}}, "C:D.LOG", "colon"},
      {"entry with [ ] ; = < > |", {{"n[1];a=b<c>|.log", "odd"}}, "N[1];A=B<C>|.LOG", "odd"},
      {"a name of 255 bytes",
       {{std::string(255, 'n'), "longest"}},
       std::string(255, 'N'),
       "longest"},
      {"directory with +", {{"old+logs/x.log", "old"}}, "OLD+LOGS/X.LOG", "old"},
      {"entry named like a wildcard", {{"a*b", "star"}}, "A*B", "star"},
      {"a file wins over a directory of that name",
       {{"logs", "file"}, {"LOGS/x", "x"}},
       "LOGS",
       "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [path, text] : c.files) {
      const std::filesystem::path file(path);
      if (file.has_parent_path()) make_dir(file.parent_path());
      // The CR LF ending is not part of the expected text, because first_line stops at the CR.
      write_file(path, text + "\r\n");
    }
    open_text(c.typed);
    EXPECT_EQ(first_line(), c.expected);
    close_text();
    // Entries left by one case could match the name typed in a later one, so each case starts from
    // an empty directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

TEST_F(TextFileTest, OpensLinksAndAbsoluteNames) {
  write_file("a.log", "target\n");
  std::filesystem::create_symlink("a.log", "link.log");
  open_text("LINK.LOG");
  EXPECT_EQ(first_line(), "target");
  close_text();
  open_text((dir() / "a.log").string());
  EXPECT_EQ(first_line(), "target");
}

TEST_F(TextFileTest, OpenRefusesWithTheMessageOfTheFailure) {
  write_file("a.log", "A\n");
  make_dir("sub");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  ASSERT_EQ(::symlink("missing", "dangling"), 0);
  struct Case {
    std::string_view name;
    // A std::string, so that a name can hold a zero byte. The last case gives its length of 7
    // because a plain literal would end at A.LOG, which exists here and would open.
    std::string typed;
    std::string_view message;
  };
  const Case cases[] = {
      {"empty name", "", message::kBadFileNameOrNumber},
      {"missing file", "MISSING.LOG", message::kFileNotFound},
      {"dangling link", "DANGLING", message::kFileNotFound},
      {"missing directory", "NODIR/A.LOG", message::kPathNotFound},
      {"directory part is a file", "A.LOG/X", message::kPathNotFound},
      {"a directory", "SUB", message::kPathFileAccessError},
      {"a directory by its path", "SUB/", message::kPathFileAccessError},
      {"a FIFO, without blocking", "PIPE", message::kPathFileAccessError},
      {"a device", "/dev/null", message::kPathFileAccessError},
      // What the DOS rules refused is a missing Linux name like any other.
      {"plus sign", "A+B.LOG", message::kFileNotFound},
      {"two dots", "A.B.C", message::kFileNotFound},
      {"control character", "A\x01.LOG", message::kFileNotFound},
      {"star, not a pattern here", "*.LOG", message::kFileNotFound},
      {"question mark", "A?LOG", message::kFileNotFound},
      {"plus sign in a missing directory", "A+B/X.LOG", message::kPathNotFound},
      {"letter and colon", "C:A.LOG", message::kFileNotFound},
      {"letter, colon and path", "C:\\LOGS\\A.LOG", message::kPathNotFound},
      // What Linux itself refuses.
      {"a name of 256 bytes", std::string(256, 'N'), message::kBadFileName},
      {"a directory part of 256 bytes", std::string(256, 'D') + "/A.LOG", message::kBadFileName},
      {"character 0", std::string("A.LOG\0X", 7), message::kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_message([&] { open_text(c.typed); }), c.message);
    // A refused open must leave file number 1 free; otherwise the next case would stop with the
    // already-open message instead of its own.
    EXPECT_EQ(stop_message([] { (void)open_file(); }), message::kBadFileNameOrNumber);
  }
}

TEST_F(TextFileTest, OpenReportsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
  write_file("secret.log", "x\n");
  // Mode 0 leaves the name visible in the directory, so the failure comes from opening the file
  // and not from looking it up.
  ASSERT_EQ(::chmod("secret.log", 0), 0);
  EXPECT_EQ(stop_message([] { open_text("SECRET.LOG"); }), message::kPermissionDenied);
}

TEST_F(TextFileTest, OpenReportsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own under a tight limit";
#endif
  write_file("a.log", "A\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup gives the lowest free number, so every descriptor below it is in use. If it is 3, a limit
  // of 3 allows only 0 to 2, and the next open must fail.
  const int free_fd = ::dup(0);
  ASSERT_GE(free_fd, 0);
  ::close(free_fd);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(free_fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The message is kept and the limit set back before the check, so that reporting a failure does
  // not itself run short of descriptors.
  const std::string message = stop_message([] { open_text("A.LOG"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(message, message::kTooManyFiles);
}

TEST_F(TextFileTest, OpensReadOnlyAndCloseOnExec) {
  write_file("a.log", "A\n");
  open_text("A.LOG");
  // The links in /proc/self/fd hold resolved absolute paths, so the name must be resolved too, in
  // case the temporary directory is reached through a link.
  const std::filesystem::path target = std::filesystem::canonical("a.log");
  int found = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // An entry whose link cannot be read gives an empty path, which does not match, instead of an
    // exception.
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == target) {
      found = std::stoi(entry.path().filename().string());
    }
  }
  // Needed before the flag check: fcntl on -1 returns -1, whose bits include FD_CLOEXEC, so that
  // check would pass with no file found.
  ASSERT_GE(found, 0);
  EXPECT_NE(::fcntl(found, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(found, F_GETFL) & O_ACCMODE, O_RDONLY);
  close_text();
  // Nothing is opened between close_text and this call, so the number cannot have been reused.
  EXPECT_EQ(::fcntl(found, F_GETFD), -1);  // closed
}

}  // namespace
}  // namespace blv::console
