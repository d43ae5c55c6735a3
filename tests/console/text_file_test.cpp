// File number 1: line ends, dropped and ending characters, the read buffer's
// seams, seeking, and the error stops of opening and using the file.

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

class TextFileTest : public testing::TempDirTest {
 protected:
  // Every line of the file with the position it started at, read until at_end.
  static std::vector<std::pair<std::int64_t, std::string>> read_all() {
    std::vector<std::pair<std::int64_t, std::string>> lines;
    while (!at_end()) {
      const std::int64_t start = open_file().position();
      lines.emplace_back(start, read_line());
    }
    return lines;
  }
  // Each line's start and length: what a seam of the buffer can get wrong,
  // without printing 64 KiB of text when it does.
  static std::vector<std::pair<std::int64_t, std::size_t>> line_shapes() {
    std::vector<std::pair<std::int64_t, std::size_t>> shapes;
    for (const auto& [start, text] : read_all()) shapes.emplace_back(start, text.size());
    return shapes;
  }
};

using Shapes = std::vector<std::pair<std::int64_t, std::size_t>>;

using Lines = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(TextFileTest, SplitsLinesAtEveryKindOfLineEnd) {
  using namespace std::string_literals;
  struct Case {
    std::string_view name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF, LF alone, CR alone", "AB\r\nC\nD\rE"s, {{1, "AB"}, {5, "C"}, {7, "D"}, {9, "E"}}},
      {"character 0 dropped", "A\0B\r"s, {{1, "AB"}}},
      {"empty file", ""s, {}},
      {"26 first",
       "\x1a"
       "ABC\r\n"s,
       {}},
      {"26 ends the file after a line",
       "A\r\n\x1a"
       "B\r\n"s,
       {{1, "A"}}},
      {"26 ends a line",
       "AB\x1a"
       "CD"s,
       {{1, "AB"}}},
      {"empty CR LF lines", "\r\n\r\n"s, {{1, ""}, {3, ""}}},
      {"LF then CR are two ends", "\n\r"s, {{1, ""}, {2, ""}}},
      {"CR then CR LF", "\r\r\nX"s, {{1, ""}, {2, ""}, {4, "X"}}},
      {"a 0 between CR and LF parts them", "A\r\0\nB"s, {{1, "A"}, {3, ""}, {5, "B"}}},
      {"only zeros", "\0\0"s, {{1, ""}}},
      {"last line without an end", "one\r\ntwo"s, {{1, "one"}, {6, "two"}}},
      {"bytes above 127 kept", "\xff\x80\x1b[2J\r\n"s, {{1, "\xff\x80\x1b[2J"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("t.log", c.bytes);
    open_text("T.LOG");
    EXPECT_EQ(read_all(), c.lines);
    EXPECT_EQ(stop_message([] { (void)read_line(); }), message::kInputPastEndOfFile);
    close_text();
  }
}

TEST_F(TextFileTest, LineEndsAcrossTheReadBuffer) {
  // The buffer holds 64 KiB from the first byte read: a CR at 65536 is its last
  // byte and the LF that belongs to it comes with the next fill.
  for (const std::int64_t cr_at : {65535, 65536, 65537, 131072}) {
    SCOPED_TRACE(cr_at);
    const std::string first(static_cast<std::size_t>(cr_at - 1), 'a');
    write_file("t.log", first + "\r\nB");
    open_text("T.LOG");
    EXPECT_EQ(line_shapes(), (Shapes{{1, first.size()}, {cr_at + 2, 1}}));
    close_text();
  }
  // A 26 as the first byte of the next buffer still ends the file.
  const std::string first(65534, 'a');
  write_file("t.log", first + "\r\n\x1aZ\r\n");
  open_text("T.LOG");
  EXPECT_EQ(line_shapes(), (Shapes{{1, first.size()}}));
}

TEST_F(TextFileTest, ReturnsALineLongerThanTheBufferWhole) {
  std::string line(200'000, 'x');
  line[100'000] = '\0';  // dropped even far into the line
  write_file("t.log", line + "\r\nB");
  open_text("T.LOG");
  const std::string read = read_line();
  EXPECT_EQ(read.size(), 199'999u);
  EXPECT_EQ(read.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(open_file().position(), 200'003);
  EXPECT_EQ(read_line(), "B");
  EXPECT_TRUE(at_end());
}

TEST_F(TextFileTest, SeekToStartsTheNextLineThere) {
  write_file("t.log", "one\r\ntwo\nthree\r\n\x1atail");
  open_text("T.LOG");
  EXPECT_EQ(read_line(), "one");
  EXPECT_EQ(read_line(), "two");
  seek_to(1);
  EXPECT_EQ(read_line(), "one");
  seek_to(6);
  EXPECT_EQ(read_line(), "two");
  EXPECT_EQ(read_line(), "three");
  EXPECT_TRUE(at_end());
  seek_to(1);  // the 26 seen before does not end the file for a read from the top
  EXPECT_FALSE(at_end());
  EXPECT_EQ(read_line(), "one");
  seek_to(3);
  EXPECT_EQ(read_line(), "e");
  EXPECT_EQ(open_file().position(), 6);

  seek_to(1000);
  EXPECT_TRUE(at_end());
  EXPECT_EQ(stop_message([] { (void)read_line(); }), message::kInputPastEndOfFile);
  EXPECT_EQ(stop_message([] { seek_to(0); }), message::kBadRecordNumber);
  EXPECT_EQ(stop_message([] { seek_to(-1); }), message::kBadRecordNumber);
  EXPECT_EQ(file_length(), 21);
}

TEST_F(TextFileTest, FollowsAFileThatGrowsOrVanishes) {
  write_file("t.log", "one\n");
  open_text("T.LOG");
  EXPECT_EQ(file_length(), 4);
  EXPECT_EQ(read_line(), "one");
  EXPECT_TRUE(at_end());
  {
    std::ofstream out("t.log", std::ios::binary | std::ios::app);
    out << "two\n";
  }
  EXPECT_EQ(file_length(), 8);
  EXPECT_FALSE(at_end());
  EXPECT_EQ(read_line(), "two");

  std::filesystem::resize_file("t.log", 2);
  seek_to(1);
  EXPECT_EQ(read_line(), "on");
  seek_to(5);
  EXPECT_TRUE(at_end());

  std::filesystem::remove("t.log");
  seek_to(1);
  EXPECT_EQ(read_line(), "on");
}

TEST_F(TextFileTest, ReadAtGivesWhatIsThere) {
  write_file("t.log", "abcdef");
  open_text("T.LOG");
  std::array<char, 10> buffer{};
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
  std::array<char, 4096 + 64> aligned{};
  ASSERT_EQ(file.read_at(4096, aligned), aligned.size());
  for (const std::size_t offset : {1U, 7U, 4095U}) {
    SCOPED_TRACE(offset);
    std::array<char, 13> buffer{};
    ASSERT_EQ(file.read_at(4096 + static_cast<std::int64_t>(offset), buffer), buffer.size());
    EXPECT_EQ(std::string_view(buffer.data(), buffer.size()),
              std::string_view(aligned.data() + offset, buffer.size()));
  }
}

TEST_F(TextFileTest, OperationsNeedAnOpenFile) {
  struct Case {
    std::string_view name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"read_line", [] { (void)read_line(); }}, {"at_end", [] { (void)at_end(); }},
      {"seek_to", [] { seek_to(1); }},          {"file_length", [] { (void)file_length(); }},
      {"open_file", [] { (void)open_file(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_message(c.call), message::kBadFileNameOrNumber);
  }
  close_text();  // nothing open: nothing happens
  close_text();

  write_file("a.log", "A\n");
  write_file("b.log", "B\n");
  open_text("A.LOG");
  EXPECT_EQ(stop_message([] { open_text("B.LOG"); }), message::kFileAlreadyOpen);
  EXPECT_EQ(read_line(), "A");  // the first file stays open
  close_text();
  EXPECT_EQ(stop_message([] { (void)at_end(); }), message::kBadFileNameOrNumber);
  open_text("B.LOG");
  EXPECT_EQ(read_line(), "B");
}

TEST_F(TextFileTest, OpensTheEntryACapitalisedNameStandsFor) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;  // path, first line
    std::string typed;
    std::string expected;
  };
  const Case cases[] = {
      {"mixed case entry", {{"Mixed.Log", "mixed"}}, "MIXED.LOG", "mixed"},
      {"exact name wins", {{"x.log", "lower"}, {"X.LOG", "upper"}}, "X.LOG", "upper"},
      {"first in listing order", {{"b.log", "lower"}, {"B.log", "upper B"}}, "B.LOG", "upper B"},
      {"directory part", {{"Sub/inner.txt", "inner"}}, "SUB/INNER.TXT", "inner"},
      {"backslash separates", {{"Sub/inner.txt", "inner"}}, "SUB\\INNER.TXT", "inner"},
      {"dot parts", {{"a.log", "a"}, {"Sub/x", "x"}}, "./SUB/../A.LOG", "a"},
      {"entry with two dots", {{"syslog.1.gz", "rotated"}}, "SYSLOG.1.GZ", "rotated"},
      {"entry with + and ,", {{"a+b,c.log", "odd"}}, "A+B,C.LOG", "odd"},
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
      write_file(path, text + "\r\n");
    }
    open_text(c.typed);
    EXPECT_EQ(read_line(), c.expected);
    close_text();
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

TEST_F(TextFileTest, OpensLinksAndAbsoluteNames) {
  write_file("a.log", "target\n");
  std::filesystem::create_symlink("a.log", "link.log");
  open_text("LINK.LOG");
  EXPECT_EQ(read_line(), "target");
  close_text();
  open_text((dir() / "a.log").string());
  EXPECT_EQ(read_line(), "target");
}

TEST_F(TextFileTest, OpenRefusesWithTheMessageOfTheFailure) {
  write_file("a.log", "A\n");
  make_dir("sub");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  ASSERT_EQ(::symlink("missing", "dangling"), 0);
  struct Case {
    std::string_view name;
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
      {"plus sign", "A+B.LOG", message::kBadFileName},
      {"two dots", "A.B.C", message::kBadFileName},
      {"control character", "A\x01.LOG", message::kBadFileName},
      {"star", "*.LOG", message::kBadFileName},
      {"question mark", "A?LOG", message::kBadFileName},
      {"broken missing directory", "A+B/X.LOG", message::kBadFileName},
      {"drive", "C:A.LOG", message::kDeviceUnavailable},
      {"drive and path", "C:\\LOGS\\A.LOG", message::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stop_message([&] { open_text(c.typed); }), c.message);
    EXPECT_EQ(stop_message([] { (void)at_end(); }), message::kBadFileNameOrNumber);
  }
}

TEST_F(TextFileTest, OpenReportsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
  write_file("secret.log", "x\n");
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
  const int free_fd = ::dup(0);
  ASSERT_GE(free_fd, 0);
  ::close(free_fd);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(free_fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::string message = stop_message([] { open_text("A.LOG"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(message, message::kTooManyFiles);
}

TEST_F(TextFileTest, OpensReadOnlyAndCloseOnExec) {
  write_file("a.log", "A\n");
  open_text("A.LOG");
  const std::filesystem::path target = std::filesystem::canonical("a.log");
  int found = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == target) {
      found = std::stoi(entry.path().filename().string());
    }
  }
  ASSERT_GE(found, 0);
  EXPECT_NE(::fcntl(found, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(found, F_GETFL) & O_ACCMODE, O_RDONLY);
  close_text();
  EXPECT_EQ(::fcntl(found, F_GETFD), -1);  // closed
}

}  // namespace
}  // namespace blv::console
