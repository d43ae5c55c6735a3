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
using testing::key_of;
namespace scan = console::scan;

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
  void press(ViewState& state, const std::string& key, bool redraws) {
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
    std::string key;
    std::int64_t top_line;
    bool redraws;
  };
  struct Case {
    std::string_view name;
    int lines;
    std::vector<Step> steps;
  };
  const std::string page_down = key_of(scan::kPageDown), page_up = key_of(scan::kPageUp),
                    up = key_of(scan::kUp), down = key_of(scan::kDown), home = key_of(scan::kHome),
                    end = key_of(scan::kEnd);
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
        {"\r", 24, true},
        {" ", 7, true},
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
  for (int k = 2; k <= 10; ++k) press(state, key_of(scan::kDown), true);
  press(state, key_of(scan::kDown), false);
  EXPECT_EQ(state.top_line, 10);
  redraw_view(state);
  expect_numbered_page(10, 10);
}

TEST_F(DisplayTest, ColumnsRunFrom1To80) {
  std::string line;
  for (int k = 0; k < 200; ++k) line += static_cast<char>('a' + k % 26);
  ViewState& state = view(line + "\r\nshort\r\n");
  for (int k = 2; k <= 80; ++k) press(state, key_of(scan::kRight), true);
  press(state, key_of(scan::kRight), false);
  EXPECT_EQ(state.column, 80);
  redraw_view(state);
  EXPECT_EQ(row(1), line.substr(79, 80));
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(25).substr(44), "Line: 1  Col: 80");
  for (int k = 79; k >= 1; --k) press(state, key_of(scan::kLeft), true);
  press(state, key_of(scan::kLeft), false);
  EXPECT_EQ(state.column, 1);
  redraw_view(state);
  EXPECT_EQ(row(1), line.substr(0, 80));
  EXPECT_EQ(row(2), "short");
}

TEST_F(DisplayTest, KeysWithoutAnActionDrawNothing) {
  ViewState& state = view(testing::numbered_lines(30));
  redraw_view(state);
  for (const std::string& key :
       {key_of(61), std::string("x"), std::string("Q"), std::string("\t"), key_of(scan::kInsert)}) {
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

TEST_F(DisplayTest, AFileThatChangesWhileViewedShowsWhatIsThere) {
  ViewState& state = view(testing::numbered_lines(30));
  {
    std::ofstream grow(path(), std::ios::binary | std::ios::app);
    grow << "Line 31\r\nLine 32\r\n";
  }
  state.top_line = 20;
  redraw_view(state);
  expect_numbered_page(20, 32);  // read on past the indexed lines
  press(state, key_of(scan::kEnd), true);
  EXPECT_EQ(state.top_line, 9);  // the lines written since are indexed first

  // A file that shrank keeps its index; the rows past its end are blank.
  std::filesystem::resize_file(path(), 42);
  press(state, key_of(scan::kEnd), true);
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
    std::string key;
    bool grows;
    std::int64_t top_after;
  };
  const Case cases[] = {
      {"Down at the last line", 30, key_of(scan::kDown), true, 31},
      {"Down above the last line", 29, key_of(scan::kDown), false, 30},
      {"Page Down", 20, key_of(scan::kPageDown), true, 43},
      {"Enter", 30, "\r", true, 53},
      {"Space", 1, " ", true, 24},
      {"End", 1, key_of(scan::kEnd), true, 60 - 23},
      {"Up", 30, key_of(scan::kUp), false, 29},
      {"Home", 30, key_of(scan::kHome), false, 1},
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
  press(state, key_of(scan::kDown), false);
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
  fake.backend.push_keys({key_of(scan::kEnd), key_of(scan::kUp), testing::kEsc});
  handle_key(state);
  EXPECT_FALSE(state.finished);
  EXPECT_FALSE(state.index.complete());
  const std::int64_t reached = state.index.line_count();
  EXPECT_GE(reached, 30);
  EXPECT_LT(reached, 399'999);
  EXPECT_EQ(state.top_line, std::max<std::int64_t>(reached - 23, 1));
  fake.backend.push_key(key_of(scan::kEnd));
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

TEST_F(DisplayTest, KeyCodes) {
  EXPECT_EQ(key_code("\x1b"), 27);
  EXPECT_EQ(key_code("\r"), 13);
  EXPECT_EQ(key_code(key_of(scan::kUp)), -72);
  EXPECT_EQ(key_code(key_of(scan::kF1)), -59);
  EXPECT_EQ(key_code(key_of(scan::kAltJ)), -36);
  EXPECT_EQ(key_code(key_of(scan::kF12)), -134);
  EXPECT_EQ(key_code("\xe9"), 233);
}

TEST_F(DisplayTest, RunViewEndsOnEscWithoutARedraw) {
  ViewState& state = view(testing::numbered_lines(30));
  fake.backend.push_keys({key_of(scan::kPageDown), testing::kEsc});
  run_view(state);
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(row(1), "Line 24");
}

}  // namespace
}  // namespace blv::viewer
