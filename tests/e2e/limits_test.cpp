// blv under the limits a user or an administrator sets, and what it leaves to
// the programs it starts: a file-size limit (the screen is not a file), a
// terminal that reports a size far beyond what is drawn, and the
// descriptors an interpreter started by Alt+J inherits.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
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

// blv started by a shell that first runs setup (a ulimit), then becomes blv.
PtyOptions after_shell(const ScratchDir& dir, std::string_view setup,
                       std::vector<std::string> environment = {}) {
  PtyOptions options = blv_options(dir.path(), {}, std::move(environment));
  options.program = "/bin/sh";
  options.arguments = {"-c", std::string(setup) + "; exec \"$0\" /NOSOUND", kBlv};
  return options;
}

TEST(Limits, AFileSizeLimitDoesNotEndTheViewing) {
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 500, "\n"));
  for (const std::string_view limit : {"0", "1"}) {
    SCOPED_TRACE(std::string("ulimit -f ") + std::string(limit));
    PtySession session(after_shell(dir, "ulimit -f " + std::string(limit)));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    for (const long line : {24, 47, 70}) {
      session.send(kPageDown);
      ASSERT_TRUE(session.wait_until([&] { return status_line(session) == line; }))
          << session.text();
    }
    EXPECT_EQ(trimmed_row(session, 1), "line 70");
    // Nor does the limit's own signal, however it comes.
    session.signal(SIGXFSZ);
    session.send(kPageDown);
    EXPECT_TRUE(session.wait_until([&] { return status_line(session) == 93; })) << session.text();
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

// Sizes a terminal may report: the largest there is, in each direction and
// both, and none at all (an xterm's description then says 80 x 24).
struct Reported {
  std::string_view name;
  int rows;
  int columns;
  bool drawn;  // the screen, not the too-small notice
};
constexpr Reported kSizes[] = {{"65535 x 80", 65535, 80, true},
                               {"25 x 65535", 25, 65535, true},
                               {"5000 x 5000", 5000, 5000, true},
                               {"0 x 0", 0, 0, false}};

// What a terminal of any size shows: the screen at the top left, or the notice.
::testing::AssertionResult shows(PtySession& session, const Reported& size, long line) {
  const bool seen = session.wait_until([&] {
    return size.drawn ? status_line(session) == line &&
                            trimmed_row(session, 1) == "line " + std::to_string(line)
                      : session.text().find("Needed: 80 x 25") != std::string::npos;
  });
  if (!seen) return ::testing::AssertionFailure() << size.name << ":\n" << session.text();
  return ::testing::AssertionSuccess();
}

TEST(Limits, ATerminalOfAnySizeShowsTheScreenOrTheNotice) {
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 500, "\n"));
  for (const Reported& size : kSizes) {
    SCOPED_TRACE(std::string("starting at ") + std::string(size.name));
    PtyOptions options = blv_options(dir.path());
    options.reported_rows = size.rows;
    options.reported_columns = size.columns;
    PtySession session(options);
    if (!size.drawn) {
      ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
      session.report_size(25, 80);
    }
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    session.send(kPageDown);
    ASSERT_TRUE(shows(session, kSizes[0], 24));
    const hostile::ProcessFigures figures = hostile::figures_of(session.pid());
    std::cout << "[ figures ] started at " << size.name << ": " << figures.peak_kib
              << " KiB at the most, " << figures.resident_kib << " KiB resident\n";
    EXPECT_LT(figures.peak_kib, 256 * 1024);
    EXPECT_TRUE(quit_from_viewer(session));
  }

  SCOPED_TRACE("resized while viewing");
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
  long line = 1;
  for (const Reported& size : kSizes) {
    session.report_size(size.rows, size.columns);
    if (size.drawn) {
      session.send(kPageDown);
      line += 23;
    }
    EXPECT_TRUE(shows(session, size, line));
  }
  session.report_size(25, 80);
  EXPECT_TRUE(shows(session, kSizes[0], line));
  const hostile::ProcessFigures figures = hostile::figures_of(session.pid());
  std::cout << "[ figures ] resized through them all: " << figures.peak_kib << " KiB at the most, "
            << figures.resident_kib << " KiB resident\n";
  EXPECT_LT(figures.peak_kib, 256 * 1024);
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST(Limits, ALargerTerminalShowsTheScreenAtTheTopLeftAndNothingBeside) {
  // Curses knows no more of the terminal than the screen and a row and a
  // column beside it: scrolling the viewer a line at a time, paging and a
  // repaint must still touch nothing beyond.
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 500, "\n"));
  for (const std::string_view term : {"xterm-256color", "linux", "vt100"}) {
    SCOPED_TRACE(term);
    PtyOptions options = blv_options(dir.path(), {"/NOSOUND"});
    options.rows = 40;
    options.columns = 120;
    options.term = std::string(term);
    PtySession session(options);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    auto whole_at = [&](long top) {
      if (status_line(session) != top) return false;
      for (int r = 1; r <= 24; ++r) {
        if (trimmed_row(session, r) != "line " + std::to_string(top + r - 1)) return false;
      }
      for (int r = 1; r <= 40; ++r) {
        const std::string beside = r <= 25 ? cells(session, r, 81, 40) : trimmed_row(session, r);
        if (beside.find_first_not_of(' ') != std::string::npos) return false;
      }
      return true;
    };
    long top = 1;
    for (const std::string_view key : {kDown, kDown, kDown, kPageDown, kUp, kPageUp, kDown}) {
      session.send(key);
      top = key == kDown ? top + 1 : key == kUp ? top - 1 : key == kPageDown ? top + 23 : top - 23;
      EXPECT_TRUE(session.wait_until([&] { return whole_at(top); })) << top << "\n"
                                                                     << session.text();
    }
    session.write_outside("\x1b[40;120Hx\x1b[1;100Hy");
    session.send("\x0c");
    EXPECT_TRUE(session.wait_until([&] { return whole_at(top); })) << session.text();
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

// The descriptors of a listing of /proc/<pid>/fd ("... 3 -> target"), but the
// one the listing program opens to read that directory.
std::vector<std::string> inherited(const std::string& listing) {
  std::vector<std::string> found;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t blank = line.rfind(' ', arrow - 1);
    const std::string number = line.substr(blank + 1, arrow - blank - 1);
    const std::string target = line.substr(arrow + 4);
    if (number == "0" || number == "1" || number == "2") continue;
    if (target.rfind("/proc/", 0) == 0 && target.ends_with("/fd")) continue;
    found.push_back(number + " -> " + target);
  }
  return found;
}

TEST(Limits, TheInterpreterInheritsOnlyTheTerminal) {
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  const std::string script =
      dir.write("fds", "#!/bin/sh\nexec ls -l /proc/self/fd > \"$0.txt\" 2>&1\n");
  ::chmod(script.c_str(), 0755);
  PtySession session(blv_options(dir.path(), {}, {"COMSPEC=" + script}));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
  session.send(kPageDown);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 24; })) << session.text();
  session.send(kAltJ);
  ASSERT_TRUE(session.wait_until([&] {
    std::ifstream done(script + ".txt");
    return done.good() && session.alternate_screen() && status_line(session) == 24;
  })) << session.text();
  std::ifstream in(script + ".txt");
  const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
  EXPECT_EQ(inherited(listing), std::vector<std::string>{}) << listing;
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
