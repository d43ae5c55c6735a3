// The load and the search as a user meets them at their edges: under limits
// that refuse the worker threads (an address-space limit, a process limit of
// an ordinary user), an Esc typed together with the Enter that chose the
// file, and a search after a catch-up that Esc stopped inside a long last
// line. Each is the real blv in a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

using hostile::at_prompt;
using hostile::quit_from_viewer;
using hostile::view;

constexpr std::string_view kNeedle = "THE-LAST-LINE-NEEDLE";

// A log of about mebibytes MiB of numbered 100-byte lines, the needle on the
// last one; returns the number of lines.
long write_big_log(const std::string& path, int mebibytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string filler(80, '.');
  const long lines = static_cast<long>(mebibytes) * (1 << 20) / 100;
  std::string chunk;
  for (long k = 1; k < lines; ++k) {
    std::string line = "entry " + std::to_string(k) + " " + filler;
    line.resize(99, '.');
    chunk += line + "\n";
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk << kNeedle << "\n";
  return lines;
}

// Goes to the end and searches for the needle: the status bar shows the line
// count less 23, then the needle's line.
void expect_end_and_needle(PtySession& session, long lines) {
  session.send(kEnd);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == lines - 23; }))
      << session.text();
  session.send(kHome);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 1; })) << session.text();
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send(std::string(kNeedle) + "\r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)")) << session.text();
  session.send("y");
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == lines; })) << session.text();
}

// The worker threads of the load and the search cannot all be started: the
// file still views, with the same lines and the same search, on the threads
// that could be. 256 MiB is a limit users set, which once ended the load; at
// 32 MiB the stacks of the worker threads (8 MiB each) do not all fit, so
// some are refused whatever the number of CPUs past two.
TEST(LoadLimits, AnAddressSpaceLimitLeavesTheThreadsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#else
  ScratchDir dir;
  const long lines = write_big_log(dir.path() + "/big.log", 300);
  for (const int kibibytes : {262144, 32768}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kibibytes));
    PtyOptions options = blv_options(dir.path());
    options.arguments = {"-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\"", kBlv};
    options.program = "/bin/sh";
    PtySession session(options);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "BIG.LOG"))
        << session.text() << "\nended: " << session.wait_exit(0.1).value_or(-1000);
    expect_end_and_needle(session, lines);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(quit_from_viewer(session));
  }
#endif
}

TEST(LoadLimits, AUserWhoMayStartNoThreadStillViews) {
  ScratchDir dir;
  const std::optional<PtyOptions> options = hostile::without_threads(dir.path());
  if (!options) GTEST_SKIP() << "running as root without setpriv: no ordinary user to run blv as";
  const long lines = write_big_log(dir.path() + "/big.log", 64);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  PtySession session(*options);
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "BIG.LOG")) << session.text();
  expect_end_and_needle(session, lines);
  EXPECT_TRUE(quit_from_viewer(session));
}

// Enter and Esc typed together: the Esc is seen once the first line is read,
// and that line alone is indexed, so End stays on line 1.
TEST(LoadLimits, AnEscTypedWithTheEnterKeepsOneLine) {
  ScratchDir dir;
  dir.write("thirty.log", numbered_lines("line", 30));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.send("THIRTY.LOG");
  session.send(std::string(kEnter) + std::string(kEsc));
  ASSERT_TRUE(session.wait_for_text(hostile::kViewerStatus)) << session.text();
  session.send(kEnd);
  session.send(kPageDown);
  session.settle();
  EXPECT_EQ(status_line(session), 1) << session.text();
  // The rows still read on past the one line indexed.
  EXPECT_EQ(trimmed_row(session, 24), "line 24");
  EXPECT_TRUE(quit_from_viewer(session));
}

// A log whose last line has no end grows by a long run of that line (a hole
// of zeros: no disk is used); End starts the catch-up, Esc stops it inside
// the line, and a search then ends at the indexed end, at once, without
// following the line to its end.
TEST(LoadLimits, ASearchAfterAStoppedCatchUpEndsAtTheIndexedEnd) {
  ScratchDir dir;
  const std::string path = dir.write("grown.log", "one\ntwo\nthree, still being written");
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "GROWN.LOG")) << session.text();
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(std::int64_t{16} << 30)), 0);
    ::close(fd);
  }
  session.send(kEnd);
  session.send(kEsc);
  session.settle();
  ASSERT_NE(session.row(25).find(hostile::kViewerStatus), std::string::npos)
      << "the Esc left the viewer: the catch-up had ended\n"
      << session.text();
  EXPECT_EQ(status_line(session), 1);
  const auto start = std::chrono::steady_clock::now();
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send("absent\r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)")) << session.text();
  session.send("y");
  ASSERT_TRUE(session.wait_for_text("\"absent\" not found...")) << session.text();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ figures ] the search after the stopped catch-up: " << seconds << " s\n";
  EXPECT_LT(seconds, 3.0);
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(1).find("not found") == std::string::npos;
  })) << session.text();
  EXPECT_EQ(trimmed_row(session, 3), "three, still being written");
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
