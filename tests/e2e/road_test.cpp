// The real blv used as a user uses it, in a pseudo-terminal read back through
// libvterm: the selection screen, the offers and the warning, the loading box,
// the viewer's pages, colours and status bar, the search, the help box and the
// shell escape.

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace blv::testing {
namespace {

// ANSI palette numbers of the PC colours the screens use.
constexpr int kBlue = 4;
constexpr int kMagenta = 5;
// White and yellow come from the bright half of the palette, 8 above plain 7 and 3, so a dim
// version of either colour fails the comparisons.
constexpr int kWhite = 15;
constexpr int kYellow = 11;
constexpr std::string_view kFullBlock = "\u2588";

// Looks only at the first ten columns of row 25, so it stays true while a box covers other rows.
// It says nothing about which page is up, which is why callers pair it with status_line.
bool viewing(const PtySession& session) {
  return cells(session, 25, 1, 10) == " F1 = Help";
}

// Types name at the selection screen and waits for the first page.
void open_file(PtySession& session, std::string_view name) {
  // A failed ASSERT in a helper returns from the helper alone; the calling test runs on and
  // reports its own failures after this one.
  ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
  session.send(name);
  session.send(kEnter);
  ASSERT_TRUE(session.wait_until([&] { return viewing(session) && status_line(session) == 1; }))
      << session.text();
}

// Presses keys and waits until the status bar shows line.
void press_to_line(PtySession& session, std::string_view keys, long line) {
  // The wait ends as soon as the bar shows the line, so pass one that differs from the current
  // line. Otherwise it may succeed before the key has acted. Page Down moves 23 lines, keeping one
  // of the 24 rows: 1, 24, 47.
  session.send(keys);
  EXPECT_TRUE(session.wait_until([&] { return viewing(session) && status_line(session) == line; }))
      << session.text();
}

// Esc from the viewer, Esc from the selection screen: the end, as at the start.
void leave(PtySession& session) {
  // The prompt must be seen between the two Esc keys, because the first only closes the viewer and
  // the second has to reach the selection screen. Call this with the plain viewer display up, with
  // no box or prompt open.
  session.send(kEsc);
  ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
  session.send(kEsc);
  EXPECT_EQ(session.wait_exit(), 0);
  EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
  EXPECT_FALSE(session.alternate_screen());
}

// Rows first..last show "prefix first" ... on the screen.
void expect_lines(const PtySession& session, int first_row, long first_line, int rows,
                  std::string_view prefix = "entry") {
  for (int r = 0; r < rows; ++r) {
    EXPECT_EQ(trimmed_row(session, first_row + r),
              std::string(prefix) + " " + std::to_string(first_line + r))
        << "row " << first_row + r;
  }
}

// Both ends are included, unlike expect_lines, which takes a count: 8 and 24 check 17 rows.
void expect_blank_rows(const PtySession& session, int first_row, int last_row) {
  for (int r = first_row; r <= last_row; ++r) EXPECT_EQ(trimmed_row(session, r), "") << "row " << r;
}

// Two of the three names begin with "log", so typing that much is ambiguous and leads to offers,
// while notes.txt must not be offered. The 60 lines of logfile.txt leave a full screen after one
// Page Down.
class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("logfile.txt", numbered_lines("entry", 60));
    dir_.write("log.old", "old\r\n");
    dir_.write("notes.txt", "notes\r\n");
  }
  ScratchDir dir_;
};

TEST_F(Road, TypedStartOfANameOffersViewsAndComesBack) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
    // Bells expected over the whole session, counted again after the viewer has closed.
    int bells;
  };
  const Case cases[] = {
      {"sounds on: the two tones are one bell", {}, 1},
      {"sounds off: silent", {"/NOSOUND"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir_.path(), c.arguments));
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    EXPECT_EQ(session.bells(), 0);
    session.send("log");
    session.send(kEnter);
    // The entries beginning with LOG, one at a time, two rows below the field.
    ASSERT_TRUE(session.wait_until([&] {
      return trimmed_row(session, 7) == "Do you mean : LOG.OLD  (Y/n)";
    })) << session.text();
    EXPECT_EQ(trimmed_row(session, 5), "View Which File: LOG");
    session.send("n");
    ASSERT_TRUE(session.wait_until([&] {
      return trimmed_row(session, 8) == "Do you mean : LOGFILE.TXT  (Y/n)";
    })) << session.text();
    // A short pause before counting gives a surplus bell time to arrive; without it the silent
    // case could pass too early.
    session.settle(0.1);
    EXPECT_EQ(session.bells(), c.bells);

    session.send("Y");
    // The box is passing, so its title, the percentage and the end of the bar are tested together
    // in one condition. The bar runs from column 15 to 64, 50 cells, so a full one has a block in
    // column 64 and a blank in 65.
    ASSERT_TRUE(session.wait_until([&] {
      return session.row(12).find("Reading File LOGFILE.TXT") != std::string::npos &&
             session.row(14).find(" 100%") != std::string::npos &&
             session.cell(15, 64).glyph == kFullBlock;
    })) << session.text();
    EXPECT_EQ(session.cell(15, 15).glyph, kFullBlock);
    EXPECT_EQ(session.cell(15, 65).glyph, " ");
    EXPECT_EQ(session.cell(12, 40).background, kBlue);

    ASSERT_TRUE(session.wait_until([&] { return viewing(session); })) << session.text();
    expect_lines(session, 1, 1, 24);
    press_to_line(session, kPageDown, 24);
    expect_lines(session, 1, 24, 24);

    // Back at the list, the accepted name stands in the field.
    session.send(kEsc);
    ASSERT_TRUE(session.wait_for_text("View Which File: LOGFILE.TXT")) << session.text();
    EXPECT_EQ(session.bells(), c.bells);
    session.send(kEsc);
    EXPECT_EQ(session.wait_exit(), 0);
    // The same closing checks as leave, written out because this session is already back at the
    // selection screen and needs only one Esc.
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    EXPECT_FALSE(session.alternate_screen());
  }
}

TEST(Selection, TheScreenAsAUserSeesIt) {
  ScratchDir dir;
  // Seven names are two more than a listing row holds, so the layout has to wrap.
  for (const char* name : {"a.log", "b.log", "c.log", "d.log", "e.log", "f.log", "g.log"}) {
    dir.write(name, "x\r\n");
  }
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
  session.settle(0.1);

  EXPECT_EQ(cells(session, 1, 1, 29), " Brimwick Log Viewer v1.01   ");
  EXPECT_NE(trimmed_row(session, 1).size(), 29u);  // the ownership notice to the right
  // Both edges and the middle stand for the whole row: the title colours must span all 80 columns,
  // not just the text.
  for (const int column : {1, 40, 80}) {
    EXPECT_EQ(session.cell(1, column).foreground, kWhite) << column;
    EXPECT_EQ(session.cell(1, column).background, kBlue) << column;
  }
  // Five names to a row in 14-column zones, in name order.
  EXPECT_EQ(cells(session, 3, 1, 70),
            "A.LOG         B.LOG         C.LOG         D.LOG         E.LOG         ");
  EXPECT_EQ(trimmed_row(session, 4), "F.LOG         G.LOG");
  EXPECT_EQ(session.cell(3, 1).foreground, 7);
  EXPECT_EQ(session.cell(3, 1).background, 0);

  // The 18 characters occupy columns 62 to 79, which leaves the last column of the bottom row out
  // of the comparison.
  EXPECT_EQ(cells(session, 25, 62, 18), "Press Esc to exit.");
  EXPECT_EQ(session.cell(25, 62).foreground, kYellow);
  EXPECT_EQ(session.cell(25, 62).background, 0);

  // The prompt two rows below the listing, the 12-column field in white on blue.
  EXPECT_EQ(trimmed_row(session, 6), "View Which File:");
  // The prompt with its blank takes 17 columns, so the field covers 18 to 29: 12 cells, enough for
  // eight characters, a dot and three more. The cells on either side are checked to catch a field
  // that is one column too wide or shifted.
  EXPECT_EQ(session.cell(6, 17).background, 0);
  EXPECT_EQ(session.cell(6, 18).background, kBlue);
  EXPECT_EQ(session.cell(6, 29).background, kBlue);
  EXPECT_EQ(session.cell(6, 30).background, 0);
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(session.cursor_row(), 6);
  EXPECT_EQ(session.cursor_column(), 18);

  // Typed in lower case and expected in capitals, so the field itself converts what is entered.
  session.send("c.log");
  ASSERT_TRUE(session.wait_for_text("View Which File: C.LOG")) << session.text();
  session.send(kEsc);
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Viewing, LineEndsPutLinesOnRowsOfTheirOwn) {
  struct Case {
    std::string_view name;
    std::string_view ending;
  };
  const Case cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("app.log", numbered_lines("line", 30, c.ending));
    PtySession session(blv_options(dir.path()));
    open_file(session, "app.log");
    expect_lines(session, 1, 1, 24, "line");
    // Page Down: lines 24 to 30, then blank rows.
    press_to_line(session, kPageDown, 24);
    expect_lines(session, 1, 24, 7, "line");
    expect_blank_rows(session, 8, 24);
    leave(session);
  }
}

TEST(Viewing, ColourCodesAndHostileBytes) {
  ScratchDir dir;
  // A code is a backquote and two capital hex digits, background first, then foreground. `CE
  // splits into C, which is 8 for blink plus 4 for red, and E, yellow. The lower-case `1f must
  // therefore stay as text. The second line holds a real escape sequence and a BEL byte.
  dir.write("colour.log",
            "a`1Fbc`CEd`8Ae`1fx\r\n"
            "\x1b[31mX\x07\r\n"
            "plain\r\n");
  PtySession session(blv_options(dir.path()));
  open_file(session, "colour.log");
  struct Case {
    std::string_view name;
    // Columns count what is shown: the codes take no room, so b is in column 2 although it is the
    // fifth byte of the line.
    int column;
    std::string_view glyph;
    int foreground;
    int background;
    bool blink;
  };
  // PC colours come out in the terminal's ANSI order: PC 1 blue is ANSI 4,
  // PC 4 red ANSI 1, PC 14 yellow ANSI 11.
  const Case cases[] = {
      {"before any code", 1, "a", 7, 0, false},
      {"`1F white on blue", 2, "b", 15, 4, false},
      {"in force to the next code", 3, "c", 15, 4, false},
      {"`CE blinking yellow on red", 4, "d", 11, 1, true},
      {"`8A blinking light green on black", 5, "e", 10, 0, true},
      {"`1f is no code: shown", 6, "`", 10, 0, true},
      {"`1f is no code: digit shown", 7, "1", 10, 0, true},
      {"the blanks that pad the row, in the last colour", 20, " ", 10, 0, true},
      {"the last three columns per code, as cleared", 72, " ", 7, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenCell cell = session.cell(1, c.column);
    EXPECT_EQ(cell.glyph, c.glyph);
    EXPECT_EQ(cell.foreground, c.foreground);
    EXPECT_EQ(cell.background, c.background);
    EXPECT_EQ(cell.blink, c.blink);
  }
  EXPECT_EQ(trimmed_row(session, 1), "abcde`1fx");
  // Three codes of three characters each shorten the padded row by nine columns, so 71 is the last
  // one in the final colour and 72 is the first left as cleared.
  EXPECT_EQ(session.cell(1, 71).foreground, 10);
  // An escape sequence in the file is shown, not obeyed; character 7 is its
  // glyph and rings nothing.
  EXPECT_EQ(trimmed_row(session, 2), "\u2190[31mX\u2022");
  EXPECT_EQ(session.cell(2, 6).foreground, 7);
  session.settle();
  EXPECT_EQ(session.bells(), 0);
  EXPECT_EQ(trimmed_row(session, 3), "plain");
  leave(session);
}

TEST(Viewing, StatusBarFollowsTheKeys) {
  ScratchDir dir;
  dir.write("app.log", numbered_lines("entry", 60));
  PtySession session(blv_options(dir.path()));
  open_file(session, "app.log");
  // The blank that ends the 16 columns is part of the check: it tells "Col: 1" from "Col: 10".
  EXPECT_EQ(cells(session, 25, 45, 16), "Line: 1  Col: 1 ");
  EXPECT_EQ(session.cell(25, 2).foreground, kWhite);
  EXPECT_EQ(session.cell(25, 2).background, kMagenta);
  EXPECT_EQ(session.cell(25, 80).background, kMagenta);
  EXPECT_FALSE(session.cursor_visible());

  // The line number stays at 1 here, so press_to_line would be satisfied before the key acted; the
  // column in the bar is awaited instead.
  session.send(kRight);
  ASSERT_TRUE(session.wait_until([&] { return cells(session, 25, 45, 16) == "Line: 1  Col: 2 "; }))
      << session.row(25);
  EXPECT_EQ(trimmed_row(session, 1), "ntry 1");
  press_to_line(session, kDown, 2);
  EXPECT_EQ(cells(session, 25, 45, 16), "Line: 2  Col: 2 ");
  // End puts the last line on row 24, so the top line is 60 - 23 = 37. The sideways shift survives
  // it, hence "ntry".
  press_to_line(session, kEnd, 37);
  expect_lines(session, 1, 37, 1, "ntry");
  press_to_line(session, kHome, 1);
  leave(session);
}

TEST(Viewing, AFileTruncatedWhileViewedShowsBlankRows) {
  ScratchDir dir;
  const std::string path = dir.write("app.log", numbered_lines("entry", 100));
  PtySession session(blv_options(dir.path()));
  open_file(session, "app.log");
  press_to_line(session, kPageDown, 24);

  // The new size is that of the first ten lines, so the cut falls exactly after a line end and no
  // partial line is left to show.
  std::filesystem::resize_file(path, numbered_lines("entry", 10).size());
  // Movement still follows the 100 lines found at opening: Page Down goes from 24 to 47 and End to
  // 100 - 23 = 77, both beyond the ten lines that remain. Home must still show those ten.
  press_to_line(session, kPageDown, 47);
  expect_blank_rows(session, 1, 24);
  press_to_line(session, kHome, 1);
  expect_lines(session, 1, 1, 10);
  expect_blank_rows(session, 11, 24);
  press_to_line(session, kEnd, 77);
  expect_blank_rows(session, 1, 24);
  leave(session);
}

TEST(Search, FindsTheLineAndSaysWhenNotFound) {
  ScratchDir dir;
  std::string text = numbered_lines("entry", 36);
  text += "entry 37 holds a Needle\r\n";
  text += numbered_lines("more", 23);
  dir.write("app.log", text);
  PtySession session(blv_options(dir.path()));
  open_file(session, "app.log");

  // Letter case ignored: NEEDLE finds Needle, on row 1.
  session.send("s");
  ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 1) == "Search for:"; }))
      << session.text();
  session.send("needle\r");
  ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 1) == "Case Sensitive (Y/N)"; }))
      << session.text();
  session.send("n");
  ASSERT_TRUE(session.wait_until([&] { return viewing(session) && status_line(session) == 37; }))
      << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "entry 37 holds a Needle");
  EXPECT_EQ(trimmed_row(session, 2), "more 1");

  struct Case {
    std::string_view name;
    std::string_view typed;
    std::string_view case_key;
    std::string_view message;
  };
  // With case ignored the message shows the text in capitals, "absent" as "ABSENT"; with case
  // respected it shows it as typed. "NEEDLE" then fails although the file holds "Needle".
  const Case cases[] = {
      {"no line holds it", "absent", "n", "\"ABSENT\" not found..."},
      {"letter case respected", "NEEDLE", "y", "\"NEEDLE\" not found..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.send("S");
    // The prompt takes 12 columns, so a longer row means the previous text has been put into the
    // field. Waiting for both avoids editing a field that is not filled in yet.
    ASSERT_TRUE(session.wait_until([&] {
      return cells(session, 1, 1, 12) == "Search for: " && trimmed_row(session, 1).size() > 12;
    })) << session.text();
    // The field opens with the last text; it is edited away.
    for (std::size_t i = 12; i < trimmed_row(session, 1).size(); ++i) session.send(kBackspace);
    session.send(c.typed);
    session.send(kEnter);
    ASSERT_TRUE(session.wait_until([&] {
      return trimmed_row(session, 1) == "Case Sensitive (Y/N)";
    })) << session.text();
    session.send(c.case_key);
    ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 1) == c.message; }))
        << session.text();
    EXPECT_EQ(session.cell(1, 1).background, kMagenta);
    // Then the display as it was.
    ASSERT_TRUE(session.wait_until([&] {
      return trimmed_row(session, 1) == "entry 37 holds a Needle";
    })) << session.text();
    EXPECT_EQ(status_line(session), 37);
  }
  // N goes on below the top line with the last text and case answer.
  session.send("N");
  ASSERT_TRUE(session.wait_until([&] {
    return trimmed_row(session, 1) == "\"NEEDLE\" not found...";
  })) << session.text();
  ASSERT_TRUE(
      session.wait_until([&] { return trimmed_row(session, 1) == "entry 37 holds a Needle"; }));
  leave(session);
}

TEST(Help, TheBoxOverTheDisplayAndTheKeyThatClosesIt) {
  ScratchDir dir;
  dir.write("app.log", numbered_lines("entry", 60));
  PtySession session(blv_options(dir.path()));
  open_file(session, "app.log");
  // All six pairs of opening and closing keys share one session, so each round must leave the
  // display just as it found it for the next.
  for (const std::string_view opener : {kF1, std::string_view("?")}) {
    for (const std::string_view closer : {kEsc, std::string_view("S"), kDown}) {
      SCOPED_TRACE(std::string(opener == kF1 ? "F1" : "?") + " closed by " +
                   (closer == kEsc    ? "Esc"
                    : closer == kDown ? "Down"
                                      : "S"));
      // Text from both the top and the bottom edge is awaited, so the checks below do not read a
      // half-drawn box.
      session.send(opener);
      ASSERT_TRUE(session.wait_until([&] {
        return session.row(6).find(" Help ") != std::string::npos &&
               session.row(23).find("Pause") != std::string::npos;
      })) << session.text();
      EXPECT_EQ(cells(session, 6, 37, 6), " Help ");
      EXPECT_EQ(cells(session, 7, 27, 27), "Avialible command keys are;");
      EXPECT_EQ(cells(session, 9, 17, 40), "Up Arrow    - Scroll up through the list");
      EXPECT_EQ(cells(session, 19, 17, 31), "Escape      - Quit to main menu");
      EXPECT_EQ(session.cell(9, 17).background, kMagenta);
      // Around the box, the display stays.
      expect_lines(session, 1, 1, 5);
      // The box covers rows 6 to 23; rows 1 to 5, row 24 and the status bar lie outside it and
      // must be untouched.
      EXPECT_EQ(trimmed_row(session, 24), "entry 24");
      EXPECT_TRUE(viewing(session));

      session.send(closer);
      ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 9) == "entry 9"; }))
          << session.text();
      // S and Down have meanings of their own in the viewer. The pause lets any such effect show
      // before the checks: a search prompt would replace row 1, and a scroll would change the line
      // number.
      session.settle(0.1);
      EXPECT_EQ(status_line(session), 1);
      expect_lines(session, 1, 1, 24);
    }
  }
  leave(session);
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("app.log", numbered_lines("entry", 60));
    script_ = dir_.write("say.sh", "#!/bin/sh\necho shell was here\n");
    // This replaces the whole mode with read, write and execute for the owner; without the execute
    // bit the script could not be started as SHELL.
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  // Leaves for the shell from line 24 and, once finish brought the viewer
  // back, checks the display and that keys still work.
  void round_trip(PtySession& session, const std::function<void()>& finish) {
    open_file(session, "app.log");
    press_to_line(session, kPageDown, 24);
    const termios viewer_modes = session.modes();
    session.send(kAltJ);
    finish();
    ASSERT_TRUE(session.wait_until([&] {
      return session.alternate_screen() && viewing(session) &&
             trimmed_row(session, 1) == "entry 24";
    })) << session.text();
    expect_lines(session, 1, 24, 24);
    EXPECT_EQ(status_line(session), 24);
    EXPECT_TRUE(same_modes(session.modes(), viewer_modes));
    press_to_line(session, kPageDown, 47);
    leave(session);
  }
  ScratchDir dir_;
  std::string script_;
};

TEST_F(Shell, AProgramThatEndsAtOnceBringsTheViewerBack) {
  PtySession session(blv_options(dir_.path(), {}, {"SHELL=" + script_}));
  round_trip(session, [&] {
    // Searches everything the terminal has received, not the screen: the script ends at once and
    // the returning viewer may already have covered its text.
    EXPECT_TRUE(session.wait_until([&] {
      return session.output().find("shell was here") != std::string::npos;
    })) << session.text();
  });
}

TEST_F(Shell, AnInteractiveShellLeftByExit) {
  PtySession session(blv_options(dir_.path(), {}, {"SHELL=/bin/sh", "PS1=$ "}));
  round_trip(session, [&] {
    ASSERT_TRUE(session.wait_until([&] {
      return !session.alternate_screen() && session.text().find("$ ") != std::string::npos;
    })) << session.text();
    // The shell has the user's own terminal modes: lines, echo.
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    session.send("echo typed here\r");
    EXPECT_TRUE(session.wait_until([&] {
      // Only a row that reads exactly "typed here" counts. The echoed command line also contains
      // these words, but after the prompt and "echo", so it cannot pass for the output.
      for (int r = 1; r <= 25; ++r) {
        if (trimmed_row(session, r) == "typed here") return true;
      }
      return false;
    })) << session.text();
    session.send("exit\r");
  });
}

TEST_F(Shell, AProgramThatCannotStartIsAnErrorStop) {
  // A COMSPEC that cannot run is passed over; a SHELL that cannot is the stop.
  PtySession session(blv_options(dir_.path(), {},
                                 {"COMSPEC=/nonexistent/command", "SHELL=/nonexistent/shell"}));
  open_file(session, "app.log");
  // round_trip does not fit here, because the viewer never returns: the program stops with a
  // message, waits for a key and exits with 255 instead of 0. The terminal must still be handed
  // back as it was at the start.
  session.send(kAltJ);
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.text();
  EXPECT_NE(session.text().find("Illegal function call in module "), std::string::npos)
      << session.text();
  EXPECT_TRUE(answer_any_key(session));
  EXPECT_EQ(session.wait_exit(), 255);
  EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
  EXPECT_FALSE(session.alternate_screen());
}

}  // namespace
}  // namespace blv::testing
