// The UTF-8 reading as the display shows it: a line's bytes through the line
// cursor's window, the colour-code printer and the screen model, for every
// kind of character and of broken sequence, at the window's edges.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/glyphs.hpp"
#include "view_screens_fixture.hpp"
#include "viewer/display.hpp"

namespace blv::viewer {
namespace {

using console::CellPart;
using console::Colour;
using console::Reading;

// The glyph of a byte shown as itself.
std::string g(int code) {
  return console::cp437_to_utf8(static_cast<std::uint8_t>(code));
}

class Utf8DisplayTest : public testing::ViewScreensTest {
 protected:
  // Row 1 of the view of a one-line file from column, read as reading says.
  std::string first_row(std::string_view line, std::int64_t column,
                        Reading reading = Reading::kUtf8) {
    ViewState& state = view(std::string(line) + "\n");
    state.options.reading = reading;
    state.column = column;
    redraw_view(state);
    return row(1);
  }
};

TEST_F(Utf8DisplayTest, ReadsEachKindOfCharacterAndBrokenSequence) {
  struct Case {
    std::string_view name;
    std::string line;
    std::int64_t column;
    std::string shown;  // row 1, trailing blanks cut
  };
  const Case cases[] = {
      {"ASCII", "plain text", 1, "plain text"},
      {"two-byte sequence", "m\xC3\xBCller", 1, "m\xC3\xBCller"},
      {"two-byte sequence, column 3", "m\xC3\xBCller", 3, "ller"},
      {"three-byte sequence", "5 \xE2\x82\xAC", 1, "5 \xE2\x82\xAC"},
      {"four-byte sequence, narrow", "\xF0\x9D\x84\x9E clef", 1, "\xF0\x9D\x84\x9E clef"},
      {"wide characters", "\xE6\x97\xA5\xE6\x9C\xAC", 1, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"wide character cut by the left column", "\xE6\x97\xA5\xE6\x9C\xAC", 2, " \xE6\x9C\xAC"},
      {"wide character past the left column", "\xE6\x97\xA5\xE6\x9C\xAC", 3, "\xE6\x9C\xAC"},
      {"fullwidth", "\xEF\xBC\xA1\xEF\xBC\xA2!", 1, "\xEF\xBC\xA1\xEF\xBC\xA2!"},
      {"combining mark joins the letter", "e\xCC\x81t", 1, "e\xCC\x81t"},
      {"combining mark with the skipped letter", "e\xCC\x81t", 2, "t"},
      {"mark at the line's start stands on a blank", "\xCC\x81x", 1, " \xCC\x81x"},
      {"zero-width joiner sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 x", 1,
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 x"},
      {"stray continuation byte",
       "\x80"
       "a\xBF",
       1, g(0x80) + "a" + g(0xBF)},
      {"overlong two-byte form", "\xC0\xAF!", 1, g(0xC0) + g(0xAF) + "!"},
      {"overlong three-byte form", "\xE0\x80\xAF", 1, g(0xE0) + g(0x80) + g(0xAF)},
      {"surrogate", "\xED\xA0\x80", 1, g(0xED) + g(0xA0) + g(0x80)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1, g(0xF4) + g(0x90) + g(0x80) + g(0x80)},
      {"no sequence starts with F5", "\xF5\x80", 1, g(0xF5) + g(0x80)},
      {"C1 control stays bytes",
       "\xC2\x9B"
       "1m",
       1, g(0xC2) + g(0x9B) + "1m"},
      {"sequence cut by the line end", "ab\xE6\x97", 1, "ab" + g(0xE6) + g(0x97)},
      {"sequence cut by another start", "\xE6\x97\xC3\xBC", 1, g(0xE6) + g(0x97) + "\xC3\xBC"},
      {"control characters stay glyphs", "a\x1b[2Jb\x07", 1, "a" + g(0x1B) + "[2Jb" + g(0x07)},
      {"code page 437 without the switch", "m\xC3\xBCller", 1, "m" + g(0xC3) + g(0xBC) + "ller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading reading = c.name == std::string_view("code page 437 without the switch")
                                ? Reading::kCp437
                                : Reading::kUtf8;
    EXPECT_EQ(first_row(c.line, c.column, reading), c.shown);
  }
}

// A wide character takes two cells, so what follows it stands two columns on.
TEST_F(Utf8DisplayTest, CharactersTakeTheirCells) {
  struct Case {
    std::string_view name;
    std::string line;
    int column_of_x;
  };
  const Case cases[] = {
      {"wide", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex", 7},
      {"fullwidth", "\xEF\xBC\xA1x", 3},
      {"combining marks take none", "e\xCC\x81\xCC\x82x", 2},
      {"joiner takes none", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9x", 5},
      {"tab after a wide character", "\xE6\x97\xA5\tx", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first_row(c.line, 1);
    EXPECT_EQ(fake.screen().cell(1, c.column_of_x).ch, 'x');
  }
  first_row("\xE6\x97\xA5", 1);
  EXPECT_EQ(fake.screen().cell(1, 1).part, CellPart::kLeftHalf);
  EXPECT_EQ(fake.screen().cell(1, 2).part, CellPart::kRightHalf);
}

// A row shows 80 cells from the column; a wide character that one of them
// cannot hold whole is a blank.
TEST_F(Utf8DisplayTest, WideCharacterCutByTheRightEdgeIsABlank) {
  const std::string wide = "\xE6\x97\xA5";
  EXPECT_EQ(first_row(std::string(79, 'a') + wide + "z", 1), std::string(79, 'a'));
  EXPECT_EQ(fake.screen().cell(1, 80).part, CellPart::kWhole);
  std::string forty;
  for (int i = 0; i < 41; ++i) forty += wide;
  std::string forty_shown;
  for (int i = 0; i < 40; ++i) forty_shown += wide;
  EXPECT_EQ(first_row(forty, 1), forty_shown);
  // From column 2: the right half of the first, 39 whole, the left half of the 41st.
  EXPECT_EQ(first_row(forty, 2), " " + forty_shown.substr(3));
  EXPECT_EQ(fake.screen().cell(1, 80).part, CellPart::kWhole);
  // Tabs move a wide character on without changing the window: at column 80
  // it does not fit, and the row ends there.
  EXPECT_EQ(first_row(std::string(9, '\t') + "abcdefg" + wide + "b", 1),
            std::string(72, ' ') + "abcdefg");
  EXPECT_EQ(row(2), "");
}

// Codes take three characters of the window and no cells of the row.
TEST_F(Utf8DisplayTest, ColourCodesBetweenCharacters) {
  EXPECT_EQ(first_row("\xC3\xBC`1F\xC3\xA9`07\xE6\x97\xA5", 1), "\xC3\xBC\xC3\xA9\xE6\x97\xA5");
  EXPECT_EQ(fake.screen().cell(1, 1).colour, (Colour{7, false, 0}));
  EXPECT_EQ(fake.screen().cell(1, 2).colour, (Colour{15, false, 1}));
  EXPECT_EQ(fake.screen().cell(1, 3).colour, (Colour{7, false, 0}));
  std::string line = "`1F";
  for (int i = 0; i < 40; ++i) line += "\xE6\x97\xA5";
  std::string shown;
  for (int i = 0; i < 38; ++i) shown += "\xE6\x97\xA5";
  // 3 cells of code, then 77 cells of window: 38 wide characters and a blank.
  EXPECT_EQ(first_row(line, 1), shown);
}

// Right moves one cell; the status bar's Col counts cells.
TEST_F(Utf8DisplayTest, RightAcrossAWideCharacter) {
  ViewState& state = view("\xE6\x97\xA5x\n");
  state.options.reading = Reading::kUtf8;
  fake.backend.push_key(console::keys::kRight);
  handle_key(state);
  redraw_view(state);
  EXPECT_EQ(row(1), " x");
  EXPECT_EQ(fake.screen().row_text(25).substr(44, 16), "Line: 1  Col: 2 ");
}

// Marks join the character before them up to a bound; the one after stands
// on a blank, so a line of nothing but marks still fills its row at once.
TEST_F(Utf8DisplayTest, MarksJoinUpToABound) {
  std::string marks;
  for (std::size_t i = 0; i < console::kMostJoined + 1; ++i) marks += "\xCC\x81";
  first_row("a" + marks + "x", 1);
  EXPECT_EQ(fake.screen().cell(1, 1).unicode[0], U'a');
  EXPECT_EQ(fake.screen().cell(1, 2).unicode[0], U' ');
  EXPECT_EQ(fake.screen().cell(1, 3).ch, 'x');
  std::string flood;
  for (int i = 0; i < 1'000'000; ++i) flood += "\xCC\x81";
  first_row("a" + flood, 1);
  EXPECT_EQ(fake.screen().cell(1, 80).unicode[0], U' ');
}

// A sequence cut by the most a row reads of its line shows as its bytes.
TEST_F(Utf8DisplayTest, SequenceCutByTheRowsReach) {
  // Zeros are no part of the text: a line whose characters lie behind 8 MiB
  // of them is read no further than that.
  const std::string zeros(std::size_t{8} << 20, '\0');
  EXPECT_EQ(first_row(zeros.substr(0, zeros.size() - 1) + "\xE6\x97\xA5", 1), g(0xE6));
}

}  // namespace
}  // namespace blv::viewer
