// Files that change while they are viewed and files that say nothing true of
// their size: a log written to while it is viewed, one rotated away, files of
// the kernel's that say they are empty (one of them endless), a file without
// data a hundred GiB long, and a byte rewritten after the load. Each case is
// seen as a user sees it: the status bar's line number, the rows, and how soon
// Esc is answered.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
using hostile::quit_from_viewer;
using hostile::search;
using hostile::view;

// How soon Esc must be answered; the sanitizer build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kEscBound = 1.5;
#else
constexpr double kEscBound = 0.5;
#endif

void append(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// Lines "line first" to "line last", LF.
std::string lines_from(int first, int last) {
  std::string text;
  for (int k = first; k <= last; ++k) text += "line " + std::to_string(k) + "\n";
  return text;
}

bool keys_to_line(PtySession& session, std::string_view keys, long line) {
  session.send(keys);
  return session.wait_until([&] { return status_line(session) == line; });
}

// Seconds from now until condition holds (or the patience runs out).
double seconds_until(PtySession& session, const std::function<bool()>& condition) {
  const auto start = std::chrono::steady_clock::now();
  static_cast<void>(session.wait_until(condition));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds until the viewer's status bar shows, and until the selection
// screen does; each printed as a figure.
double seconds_to_viewer(PtySession& session, std::string_view since) {
  const double seconds = seconds_until(
      session, [&] { return session.row(25).find(hostile::kViewerStatus) != std::string::npos; });
  std::cout << "[ figures ] the viewer " << seconds << " s after " << since << "\n";
  return seconds;
}
double seconds_to_prompt(PtySession& session, std::string_view since) {
  const double seconds = seconds_until(
      session, [&] { return session.text().find(hostile::kPrompt) != std::string::npos; });
  std::cout << "[ figures ] the selection screen " << seconds << " s after " << since << "\n";
  return seconds;
}

TEST(Growth, LinesWrittenWhileViewingAreReachedPagedAndFound) {
  ScratchDir dir;
  const std::string path = dir.write("grow.log", lines_from(1, 100));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "GROW.LOG")) << session.text();

  append(path, lines_from(101, 300));
  ASSERT_TRUE(keys_to_line(session, kEnd, 277)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 1), "line 277");
  EXPECT_EQ(trimmed_row(session, 24), "line 300");

  append(path, lines_from(301, 330));
  ASSERT_TRUE(keys_to_line(session, kPageDown, 300)) << session.text();
  ASSERT_TRUE(keys_to_line(session, kPageDown, 323)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 8), "line 330");
  EXPECT_EQ(trimmed_row(session, 9), "");

  // S and N see lines written since, from the top line down.
  append(path, "the needle\nline 332\nthe needle again\n");
  ASSERT_TRUE(keys_to_line(session, kHome, 1));
  ASSERT_TRUE(search(session, "needle")) << session.text();
  EXPECT_EQ(status_line(session), 331) << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "the needle");
  append(path, "one more needle\n");
  session.send("n");
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 333; })) << session.text();
  session.send("n");
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 334; })) << session.text();
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST(Growth, ARotatedLogStaysTheFileThatWasOpened) {
  ScratchDir dir;
  const std::string path = dir.write("app.log", lines_from(1, 50));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "APP.LOG")) << session.text();
  // Rotation: the log is renamed, a new one takes its name, and the writer
  // that still holds the old one writes its last lines there.
  fs::rename(path, path + ".1");
  dir.write("app.log", "the new file\n");
  append(path + ".1", lines_from(51, 80));
  ASSERT_TRUE(keys_to_line(session, kEnd, 57)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 24), "line 80");
  EXPECT_EQ(session.text().find("the new file"), std::string::npos);
  // Shrunk below the indexed end: the index stays, the rows past the end are blank.
  fs::resize_file(path + ".1", lines_from(1, 60).size());
  ASSERT_TRUE(keys_to_line(session, kHome, 1));
  ASSERT_TRUE(keys_to_line(session, kEnd, 57)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 4), "line 60");
  EXPECT_EQ(trimmed_row(session, 5), "");
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST(Growth, AFileThatSaysItIsEmptyPagesAndSearches) {
  ScratchDir dir;
  fs::create_symlink("/proc/cpuinfo", dir.path() + "/cpuinfo.log");
  std::ifstream in("/proc/cpuinfo");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 24U);
  long first_sizes = 0;
  long second_sizes = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind("address sizes", 0) != 0) continue;
    (first_sizes == 0 ? first_sizes : second_sizes) = static_cast<long>(k) + 1;
    if (second_sizes != 0) break;
  }

  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "CPUINFO.LOG")) << session.text();
  const long count = static_cast<long>(lines.size());
  ASSERT_TRUE(keys_to_line(session, kEnd, count - 23)) << session.text();
  ASSERT_TRUE(keys_to_line(session, kHome, 1));
  ASSERT_TRUE(keys_to_line(session, kPageDown, 24));
  ASSERT_TRUE(keys_to_line(session, kHome, 1));
  ASSERT_NE(first_sizes, 0);
  ASSERT_TRUE(search(session, "address sizes")) << session.text();
  EXPECT_EQ(status_line(session), first_sizes) << session.text();
  EXPECT_EQ(trimmed_row(session, 1).rfind("address sizes", 0), 0U) << session.text();
  if (second_sizes != 0) {
    session.send("n");
    ASSERT_TRUE(session.wait_until([&] { return status_line(session) == second_sizes; }))
        << session.text();
  }
  EXPECT_TRUE(quit_from_viewer(session));
}

// An endless file of the kernel's that says it is empty: it is read up to a
// bound, comes up, and answers every key.
TEST(Growth, AnEndlessFileComesUpAndAnswersEsc) {
  ScratchDir dir;
  fs::create_symlink("/proc/self/pagemap", dir.path() + "/pagemap.log");
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.send("PAGEMAP.LOG\r");
  seconds_to_viewer(session, "Enter");
  ASSERT_NE(session.row(25).find(hostile::kViewerStatus), std::string::npos) << session.text();
  for (const std::string_view key : {kEnd, kPageDown, kDown, kRight}) session.send(key);
  session.settle();
  session.send(kEsc);
  EXPECT_LT(seconds_to_prompt(session, "Esc"), kEscBound);
  session.send(kEsc);
  EXPECT_TRUE(hostile::ended_cleanly(session, 0));
}

// A hundred GiB without data and without a line end: Esc during the load
// brings the viewer at once, and its rows, which would have to read past the
// whole run of zeros to find a character, stop short and show blank.
TEST(Growth, EscDuringTheLoadOfAHundredGibOfNothing) {
  ScratchDir dir;
  const std::string path = dir.path() + "/sparse.log";
  hostile::make_sparse(path, std::int64_t{100} << 30);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.send("SPARSE.LOG\r");
  ASSERT_TRUE(session.wait_for_text("Reading File")) << session.text();
  hostile::keep_reading(session, 2.0);
  ASSERT_NE(session.text().find("Reading File"), std::string::npos) << "loaded in under 2 s";
  session.send(kEsc);
  EXPECT_LT(seconds_to_viewer(session, "Esc"), kEscBound);
  session.settle();
  EXPECT_EQ(status_line(session), 1);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(trimmed_row(session, r), "") << "row " << r;
  // Every redraw is as short.
  for (const std::string_view key : {kPageDown, kEnd, kRight, kDown}) session.send(key);
  session.send(kEsc);
  EXPECT_LT(seconds_to_prompt(session, "four keys and Esc"), kEscBound);
  session.send(kEsc);
  EXPECT_TRUE(hostile::ended_cleanly(session, 0));
}

TEST(Growth, AByteRewrittenAfterTheLoadThenASearch) {
  ScratchDir dir;
  std::string text;
  for (int k = 1; k <= 3000; ++k) text += "entry " + std::to_string(k) + " of the log\n";
  const std::string path = dir.write("changed.log", text);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "CHANGED.LOG")) << session.text();
  // A 26 ends the text of its line; the lines after it are read as before.
  const auto rewrite = [&](std::size_t at) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\x1a", 1, static_cast<off_t>(at)), 1);
    ::close(fd);
  };
  rewrite(text.find("entry 1500 ") + 8);
  ASSERT_TRUE(search(session, "entry 1501 of")) << session.text();
  EXPECT_EQ(status_line(session), 1501) << session.text();
  ASSERT_TRUE(keys_to_line(session, kHome, 1));
  // The line holding the 26 has lost the rest of its text.
  bool not_found = false;
  ASSERT_TRUE(search(session, "1500 of", &not_found)) << session.text();
  EXPECT_TRUE(not_found);
  EXPECT_EQ(status_line(session), 1) << session.text();
  // A 26 where a line starts: no data there, so the search ends quietly.
  rewrite(text.find("entry 2000 "));
  ASSERT_TRUE(search(session, "entry 2500 of", &not_found)) << session.text();
  EXPECT_EQ(status_line(session), 1) << session.text();
  EXPECT_FALSE(not_found);
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
