// blv under the limits a user or an administrator sets, and what it leaves to
// the programs it starts: a file-size limit (the screen is not a file), a
// terminal that reports a size far beyond what is drawn, and the
// descriptors an interpreter started by Alt+J inherits.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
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
