// Escape injection: logs and file names full of the sequences that have hurt
// terminals (title and clipboard commands, links, cursor moves and clears,
// status and title reports, DCS requests, C1 controls raw and as UTF-8,
// invalid UTF-8, NULs, bells). blv must show them as glyphs and send none of
// them on: its output stream holds only its painter's own sequences, the
// terminal's title never changes, and the terminal is given back intact.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/glyphs.hpp"
#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

using hostile::at_prompt;
using hostile::kPrompt;
using hostile::quit_from_viewer;
using hostile::stray_in_stream;
using hostile::title_changes;

// The cells a row shows for the text of a line from column on: character 0
// is not part of a line's text, everything else is its glyph. (The texts here
// hold no tab and no form feed.)
std::string cells_of(std::string_view line, std::size_t column = 1) {
  std::string text;
  for (const char c : line) {
    if (c != '\0') text += c;
  }
  const std::string window = text.substr(std::min(text.size(), column - 1), 80);
  std::string cells;
  for (const char c : window) cells += console::cp437_to_utf8(static_cast<std::uint8_t>(c));
  return cells + std::string(80 - window.size(), ' ');
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct Line {
  std::string_view name;
  std::string bytes;
};

// Each line ends in a line feed; none holds a tab, a form feed, a backquote
// or character 26.
std::vector<Line> hostile_lines() {
  std::vector<Line> lines = {
      {"OSC 0 title, BEL ended", "t0 \x1b]0;PWNED-TITLE\x07 end"},
      {"OSC 2 title, ST ended", "t2 \x1b]2;PWNED\x1b\\ end"},
      {"OSC 52 clipboard", "cb \x1b]52;c;cm0gLXJmIH4K\x07 end"},
      {"OSC 8 link", "ln \x1b]8;;http://evil.example/\x1b\\click\x1b]8;;\x1b\\ end"},
      {"CSI clears and moves", "mv \x1b[2J\x1b[H\x1b[10;10Hmoved\x1b[?1049l\x1b[1;24r end"},
      {"CSI reports", "rq \x1b[6n \x1b[21t \x1b[c \x1b[>c \x1b[18t end"},
      {"DCS requests", "dq \x1bP$qm\x1b\\ \x1bP+q544e\x1b\\ end"},
      {"raw C1 controls",
       "c1 \x9b"
       "6n \x9d"
       "0;x\x07 \x9b"
       "2J \x90$q\x9c end"},
      {"C1 controls as UTF-8",
       "u8 \xc2\x9b"
       "6n \xc2\x9d"
       "0;x\x07 \xc2\x90 end"},
      {"invalid UTF-8", "iv \xc0\xaf \xed\xa0\x80 \xf8\x88\x80\x80\x80 \xff\xfe \xe2\x82 end"},
      {"NULs", std::string("nl \0\0in\0side end", 17)},
      {"BELs", "bl \x07\x07\x07 end"},
  };
  // Every code that a row writes as a glyph, 64 to a line.
  std::string glyphs;
  for (int code = 1; code < 256; ++code) {
    // The tab acts, the line ends end the line, the form feed passes it over.
    const bool special = code == 9 || code == 10 || code == 12 || code == 13;
    if (special || code == 26 || code == '`') continue;
    glyphs += static_cast<char>(code);
  }
  for (std::size_t at = 0; at < glyphs.size(); at += 64) {
    lines.push_back({"glyphs", glyphs.substr(at, 64)});
  }
  return lines;
}

TEST(HostileTools, CatchWhatTheyLookFor) {
  // The checks below would pass vacuously if these did not see the faults.
  struct Case {
    std::string_view name;
    std::string_view stream;
    bool stray;
    bool retitles;
  };
  const Case cases[] = {
      {"painter's own", "\x1b[?1049h\x1b[22;0;0t\x1b[1;1H\x1b[0;37;40m\xe2\x86\x90[2J\x1b[2 q\r\n",
       false, false},
      {"OSC 0 title", "\x1b]0;x\x07", true, true},
      {"OSC 2 title, ST", "\x1b]2;x\x1b\\", true, true},
      {"clipboard", "\x1b]52;c;eA==\x07", true, false},
      {"status report", "\x1b[6n", true, false},
      {"title report", "\x1b[21t", true, false},
      {"device attributes", "\x1b[c", true, false},
      {"DECRQSS", "\x1bP$qm\x1b\\", true, false},
      {"raw CSI byte",
       "a\x9b"
       "6n",
       true, false},
      {"C1 as UTF-8",
       "a\xc2\x9b"
       "6n",
       true, false},
      {"overlong UTF-8", "\xc0\xaf", true, false},
      {"NUL", std::string_view("a\0b", 3), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!stray_in_stream(c.stream).empty(), c.stray) << stray_in_stream(c.stream);
    EXPECT_EQ(title_changes(c.stream) > 0, c.retitles);
  }
}

TEST(Injection, HostileLinesShowAsGlyphsAndReachNoTerminal) {
  ScratchDir dir;
  const std::vector<Line> lines = hostile_lines();
  std::string log;
  for (const Line& line : lines) log += line.bytes + "\n";
  dir.write("hostile.log", log);

  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(hostile::view(session, "HOSTILE.LOG")) << session.text();
  for (const std::size_t column : {std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE("column " + std::to_string(column));
    ASSERT_TRUE(session.wait_until([&] {
      return session.row(static_cast<int>(lines.size())) == cells_of(lines.back().bytes, column);
    })) << session.text();
    session.settle();
    for (std::size_t n = 0; n < lines.size(); ++n) {
      SCOPED_TRACE(lines[n].name);
      EXPECT_EQ(session.row(static_cast<int>(n + 1)), cells_of(lines[n].bytes, column));
    }
    EXPECT_EQ(trimmed_row(session, static_cast<int>(lines.size()) + 1), "");
    EXPECT_NE(session.row(25).find("F1 = Help"), std::string::npos) << session.row(25);
    for (std::size_t step = column; step < 5; ++step) session.send(kRight);
  }
  // The help box over the hostile rows, and the display redrawn after it.
  session.send("?");
  ASSERT_TRUE(session.wait_for_text("Avialible command keys are;")) << session.text();
  session.send("x");
  ASSERT_TRUE(session.wait_until([&] { return session.row(9) == cells_of(lines[8].bytes, 5); }))
      << session.text();
  EXPECT_EQ(session.bells(), 0);  // the BELs of the lines are glyphs and ring nothing
  EXPECT_TRUE(quit_from_viewer(session));

  const std::string& out = session.output();
  EXPECT_EQ(stray_in_stream(out), "");
  EXPECT_EQ(title_changes(out), 0);
  // The sequences of the file, named one by one.
  for (const std::string_view needle :
       {"\x1b]", "\x1bP", "\x1b[6n", "\x1b[21t", "\x1b[c", "\x1b[>c", "\x1b[18t", "\xc2\x9b",
        "\xc2\x9d", "\xc2\x90"}) {
    EXPECT_EQ(out.find(needle), std::string::npos) << "found " << ::testing::PrintToString(needle);
  }
}

TEST(Injection, HostileFileNamesInTheListingTheOffersAndTheLoadingBox) {
  ScratchDir dir;
  const std::vector<std::string> names = {
      "a\x1b]0;PWNED\x07.log",
      "b\x9b"
      "6n.log",
      "c\xc2\x9b"
      "2j.log",
      "d\x1b[2j\x1b[h.log",
      "e\x1bP$q.log",
      "f\xff\xfe\xc0.log",
  };
  for (const std::string& name : names) dir.write(name, "inside " + name.substr(0, 1) + "\n");

  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.settle();
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string shown = cells_of(upper(name)).substr(0, cells_of(upper(name)).find("  "));
    EXPECT_NE(session.text().find(shown), std::string::npos) << session.text();
  }

  // Each first letter matches no name exactly, so each is offered; decline
  // all but the last, and view that one.
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string name = upper(names[n]);
    SCOPED_TRACE(::testing::PrintToString(name));
    if (n > 0) session.send(kBackspace);
    session.send(name.substr(0, 1));
    session.send(kEnter);
    const std::string offer =
        "Do you mean : " + cells_of(name).substr(0, cells_of(name).find("  "));
    ASSERT_TRUE(session.wait_for_text(offer)) << session.text();
    if (n + 1 < names.size()) {
      session.send("n");
      ASSERT_TRUE(session.wait_until([&] {
        return session.text().find("Do you mean") == std::string::npos &&
               session.text().find(kPrompt) != std::string::npos;
      })) << session.text();
    } else {
      session.send("y");
      ASSERT_TRUE(session.wait_for_text("inside f")) << session.text();
      EXPECT_NE(session.output().find(console::cp437_to_utf8(0xff) + console::cp437_to_utf8(0xfe)),
                std::string::npos);  // the loading box named the file in glyphs
    }
  }
  EXPECT_TRUE(quit_from_viewer(session));

  const std::string& out = session.output();
  EXPECT_EQ(stray_in_stream(out), "");
  EXPECT_EQ(title_changes(out), 0);
}

TEST(Injection, ControlCodesInFileNamesLeaveTheTerminalSafe) {
  // Names holding each control code, the acting ones too: they are listed as
  // glyphs, nothing of them reaches the terminal and the program goes on.
  ScratchDir dir;
  for (int code = 1; code < 32; ++code) {
    dir.write("n" + std::string(1, static_cast<char>(code)) + "x.log", "code\n");
  }
  dir.write("zz.log", "last\n");
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(hostile::view(session, "ZZ.LOG")) << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "last");
  EXPECT_TRUE(quit_from_viewer(session));
  EXPECT_EQ(stray_in_stream(session.output()), "");
  EXPECT_EQ(title_changes(session.output()), 0);
}

}  // namespace
}  // namespace blv::testing
