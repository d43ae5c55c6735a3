// blv's start and end as a user meets them: the version switches print a
// listing and end without taking the screen, any other tail opens the
// selection screen, and every way out gives the terminal back as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace blv::testing {
namespace {

constexpr std::string_view kTitle = "Brimwick Log Viewer v1.01   ";
constexpr std::string_view kEnterAlternate = "\x1b[?1049h";

std::vector<std::string> words_of(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < tail.size()) {
    const std::size_t end = std::min(tail.find(' ', at), tail.size());
    if (end > at) words.emplace_back(tail.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST(Startup, VersionSwitchesPrintTheListingAndEnd) {
  const std::string_view tails[] = {"/ver",          "-Ver",   "/VERBOSE",
                                    "/NOSOUND /VER", "X-VERY", "today.log -ver"};
  ScratchDir dir;
  for (const std::string_view tail : tails) {
    SCOPED_TRACE(tail);
    // On a terminal: plain output above the prompt, never the full screen.
    PtySession session(blv_options(dir.path(), words_of(tail)));
    ASSERT_EQ(session.wait_exit(), 0) << session.text();
    EXPECT_EQ(session.output().find(kEnterAlternate), std::string::npos);
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_EQ(trimmed_row(session, 1), "");
    EXPECT_EQ(session.row(2).substr(0, kTitle.size()), kTitle);
    EXPECT_NE(trimmed_row(session, 8), "") << session.text();  // six credit lines
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));

    // Piped: the exact text, an empty line first, eight lines in all.
    const PipedRun run = run_piped(words_of(tail));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, kTitle.size() + 2), "\n" + std::string(kTitle) + "\n");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 8) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.err, "");
  }
}

TEST(Startup, OtherTailsOpenTheSelectionScreen) {
  const std::string_view tails[] = {"", "TODAY.LOG", "/nosound", "-NOSOUNDX today.log"};
  ScratchDir dir;
  dir.write("today.log", "line\r\n");
  for (const std::string_view tail : tails) {
    SCOPED_TRACE(tail);
    PtySession session(blv_options(dir.path(), words_of(tail)));
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    EXPECT_TRUE(session.alternate_screen());
    EXPECT_EQ(trimmed_row(session, 3), "TODAY.LOG");
    session.send(kEsc);
    EXPECT_EQ(session.wait_exit(), 0);
  }
}

TEST(Startup, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    std::string_view name;
    std::string_view typed;  // at the prompt
    int signal;
    std::string_view report;  // on the user's screen after the end
    int status;
  };
  const Case cases[] = {
      {"Esc", "\x1b", 0, "", 0},
      {"Enter on an empty field", "\r", 0, "", 0},
      {"SIGTERM", "", SIGTERM, "", -SIGTERM},
      {"error stop", "MEM.LOG\r", 0, "Disk-media error in module ", 255},
  };
  ScratchDir dir;
  dir.write("today.log", "line\r\n");
  // A regular file whose reading fails: the program's memory at address 0.
  std::filesystem::create_symlink("/proc/self/mem", dir.path() + "/mem.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    EXPECT_FALSE(same_modes(session.modes(), session.initial_modes()));
    if (c.signal != 0) session.signal(c.signal);
    session.send(c.typed);
    if (c.status == 255) {
      // The report stands on the user's own screen, and a key ends the wait.
      ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.text();
      EXPECT_FALSE(session.alternate_screen());
      EXPECT_NE(session.text().find(c.report), std::string::npos) << session.text();
      EXPECT_NE(session.text().find(" at address "), std::string::npos) << session.text();
      EXPECT_TRUE(answer_any_key(session));
    }
    EXPECT_EQ(session.wait_exit(), c.status) << session.text();
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.cursor_visible());
  }
}

TEST(Startup, WithoutATerminalOneLineOnStandardError) {
  const PipedRun run = run_piped({});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

}  // namespace
}  // namespace blv::testing
