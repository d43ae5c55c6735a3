// Start-up: the switches of the command tail, the version listing, and the
// ways run() ends without a terminal.

#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/system.hpp"

namespace blv::shell {
namespace {

// Checks start-up through return values and captured output. The switch table sends each argument
// list through console::command_tail and hands the result to read_switches, so joining,
// upper-casing and searching are tested as one path. The listing test fixes the shape of
// version_listing's text, and the first run test then needs only to compare printed output with
// that same function. Both run tests capture the process's standard streams around the call.
TEST(ReadSwitches, FindsTheSwitchesAsSubstringsOfTheUpperCasedTail) {
  struct Case {
    std::string_view name;
    std::vector<const char*> arguments;
    bool show_version;
    int sound_on;
    // Rows that leave this out expect the CP437 reading.
    bool utf8 = false;
  };
  // A switch must survive the joining intact: "/" and "VER" become "/ VER", which does not contain
  // "/VER", so that row expects no listing.
  const Case cases[] = {
      {"no arguments", {}, false, 1},
      {"lower case", {"/ver"}, true, 1},
      {"mixed case dash", {"-Ver"}, true, 1},
      {"inside a longer switch", {"/VERBOSE"}, true, 1},
      {"inside a word", {"X-VERY"}, true, 1},
      {"inside a file name", {"night-version.log"}, true, 1},
      {"in a later argument", {"today.log", "/ver"}, true, 1},
      {"version wins over sound", {"/NOSOUND", "/VER"}, true, 1},
      {"slash nosound", {"/NOSOUND"}, false, 0},
      {"dash nosound lower case", {"-nosound"}, false, 0},
      {"nosound inside a word", {"/NOSOUNDX"}, false, 0},
      {"both sound switches", {"/NOSOUND", "-NOSOUND"}, false, 0},
      {"a file name is ignored", {"TODAY.LOG"}, false, 1},
      {"no slash or dash", {"NOSOUND", "VER"}, false, 1},
      {"arguments are joined with a blank", {"/", "VER"}, false, 1},
      {"slash utf8", {"/UTF8"}, false, 1, true},
      {"dash utf8 lower case", {"-utf8"}, false, 1, true},
      {"utf8 inside a word", {"X/Utf8Y"}, false, 1, true},
      {"utf8 beside nosound", {"-NOSOUND", "today.log", "/utf8"}, false, 0, true},
      {"utf8 without slash or dash", {"UTF8", "UTF-8"}, false, 1, false},
      {"version wins over utf8", {"/UTF8", "-VER"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Startup start = read_switches(console::command_tail(c.arguments));
    EXPECT_EQ(start.show_version, c.show_version);
    // With the listing asked for, sound and reading are left unchecked, so those columns mean
    // nothing in such rows.
    if (!c.show_version) {
      EXPECT_EQ(start.settings.sound_on, c.sound_on);
      EXPECT_EQ(start.settings.viewing.reading,
                c.utf8 ? console::Reading::kUtf8 : console::Reading::kCp437);
    }
    EXPECT_EQ(start.settings.version_text, "1.01   ");
  }
}

// Splits text into lines at '\n'; the text must end with one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "\nab\n" the first pass stores "" and moves start to 1, the second stores "ab" and moves
  // it to 4, the size of the text.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that yields
  // a value.
  EXPECT_EQ(start, text.size()) << "the listing must end with a new line";
  return lines;
}

TEST(VersionListing, IsAnEmptyLineTheTitleAndSixCreditLines) {
  const std::vector<std::string> lines = lines_of(version_listing(Settings{}));
  // Fatal, since the indexing below needs these lines to exist.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Brimwick Log Viewer v1.01   ");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_FALSE(lines[i].empty());
    EXPECT_LE(lines[i].size(), 80u);
  }
}

TEST(Run, VersionSwitchPrintsTheListingToStandardOutputAndEndsWithZero) {
  const std::vector<const char*> arguments = {"-ver"};
  ::testing::internal::CaptureStdout();
  const int status = run(arguments);
  // Capture ends before the expectations, so that their failure messages are not swallowed.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed, version_listing(Settings{}));
}

// The test's standard output is a pipe here, so no terminal can be taken: the
// program says why on standard error and ends with 255, printing nothing else.
TEST(Run, WithoutATerminalReportsOnStandardErrorAndEndsWith255) {
  const std::vector<const char*> arguments = {"TODAY.LOG"};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run(arguments);
  const std::string error = ::testing::internal::GetCapturedStderr();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(printed, "");
  // Fatal for a reason: on an empty string find gives npos and size() - 1 wraps to the same value,
  // so the next check would pass.
  ASSERT_FALSE(error.empty());
  // The first new line is also the last character, so the message is exactly one line.
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

}  // namespace
}  // namespace blv::shell
