// The colour-code printer: which characters are codes, which colours they
// give, and what stays on the row and in force afterwards.

#include "widgets/coloured_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_console.hpp"

namespace blv::widgets {
namespace {

using console::Colour;

constexpr Colour kPlain{7, false, 0};

struct Segment {
  std::string_view chars;
  Colour colour;
};

// Fills row with marks in another colour and leaves yet another colour in
// force, so that what the printer clears and sets shows.
void prepare_row(int row) {
  console::set_colour(12, 3);
  console::move_cursor(row, 1);
  console::put_text(std::string(console::kColumns, 'X'));
  console::set_colour(14, 4);
  console::move_cursor(row, 1);
}

// Checks row from column 1: the segments, then blanks in 7 on 0 to column 80.
void expect_row(const console::Screen& s, int row, const std::vector<Segment>& segments) {
  int column = 1;
  for (const Segment& seg : segments) {
    for (char ch : seg.chars) {
      SCOPED_TRACE(::testing::Message() << "column " << column);
      EXPECT_EQ(s.cell(row, column), (console::Cell{static_cast<std::uint8_t>(ch), seg.colour}));
      ++column;
    }
  }
  for (; column <= console::kColumns; ++column) {
    SCOPED_TRACE(::testing::Message() << "blank column " << column);
    EXPECT_EQ(s.cell(row, column), (console::Cell{' ', kPlain}));
  }
}

TEST(ColouredLineTest, CodesBecomeColoursAndAnythingElseIsText) {
  const Colour white_on_blue{15, false, 1};
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<Segment> cells;
    Colour left_in_force;
  };
  const Case cases[] = {
      {"empty", "", {}, kPlain},
      {"no backquote: 7 on 0 whatever was in force",
       "plain text",
       {{"plain text", kPlain}},
       kPlain},
      {"text before a code stays 7 on 0",
       "ab`1Fhi",
       {{"ab", kPlain}, {"hi", white_on_blue}},
       white_on_blue},
      {"lower-case hex is no digit", "`1fx", {{"`1fx", kPlain}}, kPlain},
      {"high background digit blinks", "`8Eyes", {{"yes", {14, true, 0}}}, {14, true, 0}},
      {"blinking yellow on red", "`CEx", {{"x", {14, true, 4}}}, {14, true, 4}},
      {"highest digits", "`F0x", {{"x", {0, true, 7}}}, {0, true, 7}},
      {"second character not a digit", "`1Gx", {{"`1Gx", kPlain}}, kPlain},
      {"first character not a digit", "`G1x", {{"`G1x", kPlain}}, kPlain},
      {"doubled backquote: the second starts the code",
       "``1Fx",
       {{"`", kPlain}, {"x", white_on_blue}},
       white_on_blue},
      {"code at the end stays in force", "ab`4E", {{"ab", kPlain}}, {14, false, 4}},
      {"two codes in a row: the second wins", "`1F`2Ax", {{"x", {10, false, 2}}}, {10, false, 2}},
      {"backquote last", "ab`", {{"ab`", kPlain}}, kPlain},
      {"backquote next to last", "ab`1", {{"ab`1", kPlain}}, kPlain},
      {"stray backquote after a code takes its colour",
       "`1Fa`",
       {{"a`", white_on_blue}},
       white_on_blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    prepare_row(5);
    put_coloured_line(c.text);

    expect_row(fake.screen(), 5, c.cells);
    std::size_t written = 0;
    for (const Segment& seg : c.cells) written += seg.chars.size();
    EXPECT_EQ(fake.screen().colour(), c.left_in_force);
    EXPECT_EQ(console::cursor_row(), 5);
    EXPECT_EQ(console::cursor_column(), 1 + static_cast<int>(written));
  }
}

// A log line is data: the codes that act in a program's own text (bell, home,
// form feed, the cursor moves) take their cells as glyphs, so a line can
// neither ring nor clear nor write over the rows around it; the tab still
// moves on to the next tab stop, in the colour in force.
TEST(ColouredLineTest, ControlCharactersAreGlyphsAndOnlyTheTabActs) {
  const Colour white_on_blue{15, false, 1};
  testing::FakeConsole fake;
  console::move_cursor(4, 1);
  console::put_text("above");
  console::move_cursor(6, 1);
  console::put_text("below");
  prepare_row(5);
  put_coloured_line("\a\v\f\x1c\x1d\x1e\x1f`1Fx\ty");
  console::paint();

  expect_row(fake.screen(), 5, {{"\a\v\f\x1c\x1d\x1e\x1f", kPlain}, {"x        y", white_on_blue}});
  EXPECT_EQ(fake.screen().row_text(4).substr(0, 5), "above");
  EXPECT_EQ(fake.screen().row_text(6).substr(0, 5), "below");
  EXPECT_EQ(console::cursor_row(), 5);
  EXPECT_EQ(console::cursor_column(), 18);
  EXPECT_EQ(fake.backend.bells, 0);
}

TEST(ColouredLineTest, FullWidthTextOnRow24ScrollsNothing) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<Segment> cells;
  };
  const std::string eighty(80, 'b');
  const std::string seventy_seven(77, 'a');
  const std::string tab_then_c = std::string(8, ' ') + std::string(72, 'c');
  const Case cases[] = {
      {"80 characters, no code", eighty, {{eighty, kPlain}}},
      {"80 characters with one code leave 3 columns blank",
       "`1F" + seventy_seven,
       {{seventy_seven, {15, false, 1}}}},
      // The tab takes 8 columns for one character: the row ends at column 80
      // instead of running on and scrolling the display.
      {"a tab that would run past column 80 stops at the row's end",
       "\t" + std::string(79, 'c'),
       {{tab_then_c, kPlain}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    console::move_cursor(23, 1);
    console::put_text("above");
    prepare_row(24);
    put_coloured_line(c.text);

    EXPECT_EQ(fake.screen().row_text(23).substr(0, 5), "above");
    expect_row(fake.screen(), 24, c.cells);
  }
}

}  // namespace
}  // namespace blv::widgets
