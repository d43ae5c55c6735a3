// The file display and its keys: the first page, paging and scrolling within
// the bounds of the indexed lines, the columns, form feeds, the keys that
// draw nothing, and a file that changes while it is viewed.

#include "viewer/display.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "view_screens_fixture.hpp"

namespace blv::viewer {
namespace {

using console::Colour;
using console::Key;

constexpr Colour kText{7, false, 0};
constexpr Colour kStatus{15, false, 5};

class DisplayTest : public testing::ViewScreensTest {
 protected:
  // Rows 1 to 24 show lines first, first + 1, ... of a numbered file up to
  // last_line, and blank rows after it.
  void expect_numbered_page(std::int64_t first, std::int64_t last_line) {
    for (int r = 1; r <= console::kTextRows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const std::int64_t line = first + r - 1;
      EXPECT_EQ(row(r), line <= last_line ? "Line " + std::to_string(line) : "");
    }
  }

  // Presses one key. A key that needs a redraw makes handle_key return at
  // once; a key that changes nothing leaves it waiting for the Esc after it.
  void press(ViewState& state, Key key, bool redraws) {
    const auto generation = fake.screen().generation();
    const int paints = fake.backend.paints;
    fake.backend.push_key(key);
    if (!redraws) fake.backend.push_key(testing::kEsc);
    handle_key(state);
    EXPECT_EQ(state.finished, !redraws);
    EXPECT_EQ(fake.backend.keys_left(), 0U);
    EXPECT_EQ(fake.screen().generation(), generation) << "a key drew something itself";
    EXPECT_EQ(fake.backend.paints, paints);
    state.finished = false;
  }
};

TEST_F(DisplayTest, FirstPageUnderTheStatusBar) {
  ViewState& state =
      view("first line\r\n`1Fwhite on blue`07 back\r\n\r\n" + std::string(100, '=') + "\r\nlast");
  redraw_view(state);
  std::string screen = "\n" + fake.screen().text() + "\n";
  for (std::size_t at = screen.find(" \n"); at != std::string::npos; at = screen.find(" \n")) {
    screen.erase(at, 1);
  }
  EXPECT_EQ(screen, R"(
first line
white on blue back

================================================================================
last



















 F1 = Help                                  Line: 1  Col: 1
)");
  EXPECT_EQ(fake.screen().cell(25, 1).colour, kStatus);
  EXPECT_EQ(fake.screen().cell(25, 80).colour, kStatus);
  EXPECT_EQ(fake.screen().cell(1, 1).colour, kText);
  EXPECT_EQ(fake.screen().cell(1, 80).colour, kText);
  EXPECT_EQ((fake.screen().cell(2, 1).colour), (Colour{15, false, 1}));
  EXPECT_EQ(fake.screen().cell(2, 14).colour, kText);
  EXPECT_EQ(fake.screen().cell(24, 80).colour, kText);
  EXPECT_FALSE(fake.screen().look().shown);
}

TEST_F(DisplayTest, PagingAndScrollingKeepTheTopLineWithinTheIndexedLines) {
  struct Step {
    Key key;
    std::int64_t top_line;
    bool redraws;
  };
  struct Case {
    std::string_view name;
    int lines;
    std::vector<Step> steps;
  };
  const Key page_down = console::keys::kPageDown, page_up = console::keys::kPageUp,
            up = console::keys::kUp, down = console::keys::kDown, home = console::keys::kHome,
            end = console::keys::kEnd;
  const Case cases[] = {
      {"30 lines",
       30,
       {{page_down, 24, true},
        {page_down, 7, true},
        {page_down, 30, true},
        {down, 30, false},
        {end, 7, true},
        {home, 1, true},
        {up, 1, false},
        {page_up, 1, true},
        {console::keys::kEnter, 24, true},
        {Key(' '), 7, true},
        {up, 6, true},
        {page_up, 1, true}}},
      {"10 lines",
       10,
       {{page_down, 1, true},
        {end, 1, true},
        {down, 2, true},
        {down, 3, true},
        {page_down, 1, true},
        {end, 1, true}}},
      {"1 line", 1, {{down, 1, false}, {page_down, 1, true}, {end, 1, true}, {up, 1, false}}},
      {"no lines", 0, {{down, 1, false}, {up, 1, false}, {page_down, 1, true}, {end, 1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState& state = view(testing::numbered_lines(c.lines));
    for (const Step& step : c.steps) {
      SCOPED_TRACE(::testing::PrintToString(step.key) + " to " + std::to_string(step.top_line));
      press(state, step.key, step.redraws);
      EXPECT_EQ(state.top_line, step.top_line);
      redraw_view(state);
      expect_numbered_page(step.top_line, c.lines);
      EXPECT_EQ(row(25).substr(44), "Line: " + std::to_string(step.top_line) + "  Col: 1");
    }
  }
}

TEST_F(DisplayTest, DownStopsAtTheLastLineWithBlankRowsBelowIt) {
  ViewState& state = view(testing::numbered_lines(10));
  for (int k = 2; k <= 10; ++k) press(state, console::keys::kDown, true);
  press(state, console::keys::kDown, false);
  EXPECT_EQ(state.top_line, 10);
  redraw_view(state);
  expect_numbered_page(10, 10);
}

TEST_F(DisplayTest, ColumnsRunFrom1To80) {
  std::string line;
  for (int k = 0; k < 200; ++k) line += static_cast<char>('a' + k % 26);
  ViewState& state = view(line + "\r\nshort\r\n");
  for (int k = 2; k <= 80; ++k) press(state, console::keys::kRight, true);
  press(state, console::keys::kRight, false);
  EXPECT_EQ(state.column, 80);
  redraw_view(state);
  EXPECT_EQ(row(1), line.substr(79, 80));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(25).substr(44), "Line: 1  Col: 80");
  for (int k = 79; k >= 1; --k) press(state, console::keys::kLeft, true);
  press(state, console::keys::kLeft, false);
  EXPECT_EQ(state.column, 1);
  redraw_view(state);
  EXPECT_EQ(row(1), line.substr(0, 80));
  EXPECT_EQ(row(2), "short");
}

TEST_F(DisplayTest, KeysWithoutAnActionDrawNothing) {
  ViewState& state = view(testing::numbered_lines(30));
  redraw_view(state);
  for (const Key key : {Key::extended(61), Key('x'), Key('Q'), Key('\t'), console::keys::kInsert}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    press(state, key, false);
    EXPECT_EQ(state.top_line, 1);
    EXPECT_EQ(state.column, 1);
  }
}

TEST_F(DisplayTest, AFormFeedInTheVisiblePartPassesTheLineOver) {
  const std::string far_feed = std::string(100, '-') + "\f";
  ViewState& state = view("one\r\n\f\r\ntwo\r\nthree\r\n" + far_feed + "\r\nfour\r\n");
  redraw_view(state);
  EXPECT_EQ(row(1), "one");
  EXPECT_EQ(row(2), "two");
  EXPECT_EQ(row(3), "three");
  EXPECT_EQ(row(4), std::string(80, '-'));
  EXPECT_EQ(row(5), "four");

  state.top_line = 2;  // the form feed as the top line: its number still shows
  redraw_view(state);
  EXPECT_EQ(row(1), "two");
  EXPECT_EQ(row(25).substr(44), "Line: 2  Col: 1");

  state.top_line = 1;
  state.column = 2;  // the form feed is left of the window now
  redraw_view(state);
  EXPECT_EQ(row(1), "ne");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "wo");
}

// What a log holds is data. A form feed in the last line, which the form-feed
// rule cannot pass over, is its glyph instead of a cleared screen; a line that
// begins with character 30 stays on its own row instead of writing over the
// line above it; a bell is a glyph and rings nothing, on any redraw.
TEST_F(DisplayTest, ControlCharactersOfTheFileNeverActOnTheScreen) {
  ViewState& state =
      view(testing::numbered_lines(10) + "\x1e" + "fake line 10\r\nbell\a\r\n" + "\fEND\r\n");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first drawing" : "a redraw");
    redraw_view(state);
    console::paint();
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(row(r), "Line " + std::to_string(r));
    EXPECT_EQ(row(11), "\u25b2fake line 10");
    EXPECT_EQ(row(12), "bell\u2022");
    EXPECT_EQ(row(13), "\u2640END");
    EXPECT_EQ(row(14), "");
    EXPECT_EQ(row(25).substr(0, 10), " F1 = Help");
    EXPECT_EQ(fake.screen().cell(25, 1).colour, kStatus);
    EXPECT_EQ(fake.screen().cell(13, 1).colour, kText);
    EXPECT_EQ(fake.backend.bells, 0);
  }
}

TEST_F(DisplayTest, AFileThatChangesWhileViewedShowsWhatIsThere) {
  ViewState& state = view(testing::numbered_lines(30));
  {
    std::ofstream grow(path(), std::ios::binary | std::ios::app);
    grow << "Line 31\r\nLine 32\r\n";
  }
  state.top_line = 20;
  redraw_view(state);
  expect_numbered_page(20, 32);  // read on past the indexed lines
  press(state, console::keys::kEnd, true);
  EXPECT_EQ(state.top_line, 9);  // the lines written since are indexed first

  // A file that shrank keeps its index; the rows past its end are blank.
  std::filesystem::resize_file(path(), 42);
  press(state, console::keys::kEnd, true);
  EXPECT_EQ(state.top_line, 9);
  redraw_view(state);
  expect_numbered_page(9, 0);
  state.top_line = 1;
  redraw_view(state);
  EXPECT_EQ(row(1), "Line 1");
  EXPECT_EQ(row(5), "Line 5");
  EXPECT_EQ(row(6), "Li");
  EXPECT_EQ(row(7), "");

  std::filesystem::remove(path());
  redraw_view(state);
  EXPECT_EQ(row(1), "Line 1");
}

// The keys that reach for the end index the lines written since the load
// first; the others, and an index whose load was stopped, do not.
TEST_F(DisplayTest, TheKeysThatReachForTheEndSeeTheLinesWrittenSince) {
  struct Case {
    std::string_view name;
    std::int64_t top;
    Key key;
    bool grows;
    std::int64_t top_after;
  };
  const Case cases[] = {
      {"Down at the last line", 30, console::keys::kDown, true, 31},
      {"Down above the last line", 29, console::keys::kDown, false, 30},
      {"Page Down", 20, console::keys::kPageDown, true, 43},
      {"Enter", 30, console::keys::kEnter, true, 53},
      {"Space", 1, Key(' '), true, 24},
      {"End", 1, console::keys::kEnd, true, 60 - 23},
      {"Up", 30, console::keys::kUp, false, 29},
      {"Home", 30, console::keys::kHome, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState& state = view(testing::numbered_lines(30));
    {
      std::ofstream grow(path(), std::ios::binary | std::ios::app);
      for (int k = 31; k <= 60; ++k) grow << "Line " << k << "\r\n";
    }
    state.top_line = c.top;
    press(state, c.key, true);
    EXPECT_EQ(state.top_line, c.top_after);
    EXPECT_EQ(state.index.line_count(), c.grows ? 60 : 30);
    redraw_view(state);
    expect_numbered_page(c.top_after, 60);
    EXPECT_TRUE(row(25).substr(44).starts_with("Line: " + std::to_string(c.top_after) + " "))
        << row(25);
  }
  // Nothing written: Down at the last line still draws nothing.
  ViewState& state = view(testing::numbered_lines(30));
  state.top_line = 30;
  press(state, console::keys::kDown, false);
  EXPECT_EQ(state.top_line, 30);
}

TEST_F(DisplayTest, KeysPressedWhileTheIndexGrowsAreKeptAndEscStopsIt) {
  ViewState& state = view(testing::numbered_lines(30));
  {
    std::ofstream grow(path(), std::ios::binary | std::ios::app);
    for (int k = 31; k < 400'000; ++k) grow << "Line " << k << "\r\n";
  }
  // The keys come while End reads: Up is kept for the display, Esc stops
  // the growth where it got to, as it stops the load.
  fake.backend.push_keys({console::keys::kEnd, console::keys::kUp, testing::kEsc});
  handle_key(state);
  EXPECT_FALSE(state.finished);
  EXPECT_FALSE(state.index.complete());
  const std::int64_t reached = state.index.line_count();
  EXPECT_GE(reached, 30);
  EXPECT_LT(reached, 399'999);
  EXPECT_EQ(state.top_line, std::max<std::int64_t>(reached - 23, 1));
  fake.backend.push_key(console::keys::kEnd);
  handle_key(state);  // Up, kept
  EXPECT_EQ(state.top_line, std::max<std::int64_t>(reached - 24, 1));
  handle_key(state);  // End: the index grows no more
  EXPECT_EQ(state.index.line_count(), reached);
  EXPECT_EQ(fake.backend.keys_left(), 0U);
}

TEST_F(DisplayTest, AnEmptyFileShowsBlankRows) {
  for (const std::string_view bytes : {std::string_view(""), std::string_view("\x1a"
                                                                              "after")}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    ViewState& state = view(bytes);
    EXPECT_EQ(state.index.line_count(), 0);
    redraw_view(state);
    expect_numbered_page(1, 0);
    EXPECT_EQ(row(25).substr(44), "Line: 1  Col: 1");
  }
}

TEST_F(DisplayTest, RunViewEndsOnEscWithoutARedraw) {
  ViewState& state = view(testing::numbered_lines(30));
  fake.backend.push_keys({console::keys::kPageDown, testing::kEsc});
  run_view(state);
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(row(1), "Line 24");
}

}  // namespace
}  // namespace blv::viewer
