// Framed boxes and centred texts, drawn over a screen of dots so that the
// golden rows show exactly which cells were written.

#include "widgets/box.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/glyphs.hpp"
#include "support/fake_console.hpp"

namespace blv::widgets {
namespace {

using console::Colour;

// Foreground 2, not blinking, on background 0. The tests that probe colours draw in other ones, so
// a cell that still equals this was left alone.
constexpr Colour kDots{2, false, 0};

// Each row is addressed on its own, so the fill does not depend on where 80 characters leave the
// cursor. The dots' colour stays in force afterwards, so a test that probes colours must set its
// own before it draws.
void fill_with_dots() {
  console::set_colour(kDots.foreground, kDots.background);
  for (int row = 1; row <= console::kRows; ++row) {
    console::move_cursor(row, 1);
    console::put_text(std::string(console::kColumns, '.'));
  }
}

// Each row gets a newline, the last one too, which is why the golden raw strings close on a line
// of their own.
std::string rows(const console::Screen& s, int first, int last) {
  std::string out;
  for (int row = first; row <= last; ++row) out += s.row_text(row) + "\n";
  return out;
}

// The glyphs of columns first to last of one row.
std::string glyphs(const console::Screen& s, int row, int first, int last) {
  // Both ends are included, and first > last gives an empty string, which the empty text in the
  // centring test relies on. A box glyph takes several bytes in UTF-8, so the length of the result
  // is not the number of columns.
  std::string out;
  for (int column = first; column <= last; ++column) {
    out += console::cp437_to_utf8(s.cell(row, column).ch);
  }
  return out;
}

class BoxTest : public ::testing::Test {
 protected:
  // The fake console is a member, so it already exists when the dots are written, and each test
  // starts from a fresh one.
  void SetUp() override { fill_with_dots(); }
  testing::FakeConsole fake;
};

TEST_F(BoxTest, LoadingBoxWithShadow) {
  console::set_colour(11, 1);
  // The arguments are left, right, top, bottom, shadow and the shadow's character; 176 is the
  // light shade in code page 437. The shadow lies one cell right and one down: column 67 on rows
  // 11 to 18, and row 18 from column 14.
  draw_box(13, 66, 10, 17, 1, 176);

  EXPECT_EQ(rows(fake.screen(), 9, 19),
            R"(................................................................................
............╒════════════════════════════════════════════════════╕..............
............│                                                    │░.............
............│                                                    │░.............
............│                                                    │░.............
............│                                                    │░.............
............│                                                    │░.............
............│                                                    │░.............
............╘════════════════════════════════════════════════════╛░.............
.............░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░.............
................................................................................
)");

  const Colour box{11, false, 1};
  const Colour shadow{8, false, 0};
  struct Probe {
    int row, column;
    Colour colour;
  };
  // The probes take the frame, the interior blanks and both ends of each shadow strip. The last
  // three must still be dots: the cell right of the top edge, the one below the left edge, and the
  // start of the row where the cursor ends.
  for (const Probe& p :
       {Probe{10, 13, box}, Probe{17, 66, box}, Probe{10, 40, box}, Probe{11, 13, box},
        Probe{11, 14, box}, Probe{16, 65, box}, Probe{11, 67, shadow}, Probe{18, 67, shadow},
        Probe{18, 14, shadow}, Probe{18, 66, shadow}, Probe{10, 67, kDots}, Probe{18, 13, kDots},
        Probe{19, 1, kDots}}) {
    SCOPED_TRACE(::testing::Message() << "cell " << p.row << "," << p.column);
    EXPECT_EQ(fake.screen().cell(p.row, p.column).colour, p.colour);
  }

  // With a shadow the shadow's colour stays in force and the cursor goes to column 1 two rows
  // below the bottom edge (17 + 2 = 19), so a caller must set both again before writing inside the
  // box.
  EXPECT_EQ(fake.screen().colour(), shadow);
  EXPECT_EQ(console::cursor_row(), 19);
  EXPECT_EQ(console::cursor_column(), 1);
}

TEST_F(BoxTest, HelpBoxWithoutShadowKeepsColourAndEndsOnLastInteriorRow) {
  console::set_colour(13, 5);
  draw_box(15, 65, 6, 20, 0, 0);

  EXPECT_EQ(rows(fake.screen(), 5, 21),
            R"(................................................................................
..............╒═════════════════════════════════════════════════╕...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............│                                                 │...............
..............╘═════════════════════════════════════════════════╛...............
................................................................................
)");
  const Colour box{13, false, 5};
  EXPECT_EQ(fake.screen().cell(6, 15).colour, box);
  EXPECT_EQ(fake.screen().cell(19, 64).colour, box);
  // This is where the corner of a shadow would fall.
  EXPECT_EQ(fake.screen().cell(21, 66).colour, kDots);
  EXPECT_EQ(fake.screen().colour(), box);
  // Without a shadow the cursor ends in the right frame column, one row above the bottom edge: 20
  // - 1 = 19, column 65.
  EXPECT_EQ(console::cursor_row(), 19);
  EXPECT_EQ(console::cursor_column(), 65);
}

TEST_F(BoxTest, DegenerateBoxesDrawOnlyWhatTheyHave) {
  struct Case {
    std::string_view name;
    int left, right, top, bottom, shadow;
    std::string_view expected;  // columns left - 1 to right + 1 of rows top - 1 to bottom + 2
    int cursor_row, cursor_column;
  };
  // Right = left + 1 leaves no interior column and bottom = top + 1 no interior row. In the second
  // case the cursor ends on row 3, the bottom edge itself, and not on bottom - 1 = 2, which is the
  // top edge.
  const Case cases[] = {
      {"no interior columns", 5, 6, 2, 5, 0, "....\n.╒╕.\n.││.\n.││.\n.╘╛.\n....\n....\n", 4, 6},
      {"no interior rows", 5, 9, 2, 3, 0, ".......\n.╒═══╕.\n.╘═══╛.\n.......\n.......\n", 3, 9},
      {"no interior columns, with shadow", 5, 6, 2, 4, 1, "....\n.╒╕.\n.││░\n.╘╛░\n..░░\n....\n", 6,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so the dots wipe out the box before; the colour has to follow,
    // because the fill changes it.
    fill_with_dots();
    console::set_colour(15, 1);
    draw_box(c.left, c.right, c.top, c.bottom, c.shadow, 176);
    std::string shown;
    // The window is one cell wider than the box on each side, which takes in the shadow's column,
    // and runs one row past the shadow's row to catch anything drawn too far down.
    for (int row = c.top - 1; row <= c.bottom + 2; ++row) {
      shown += glyphs(fake.screen(), row, c.left - 1, c.right + 1) + "\n";
    }
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(console::cursor_row(), c.cursor_row);
    EXPECT_EQ(console::cursor_column(), c.cursor_column);
  }
}

TEST_F(BoxTest, CentreTextStartsLeftOfMiddleAndEndsWithNewLine) {
  struct Case {
    std::string_view name;
    std::string_view text;
    int start_column;
  };
  // The start column is 40 less half the length, rounded down: 6 characters give 40 - 3 = 37, and
  // 27 give 40 - 13 = 27, which puts the 14th in column 40.
  const Case cases[] = {
      {"even length", " Help ", 37},
      {"odd length, middle in column 40", "Avialible command keys are;", 27},
      {"one character", "x", 40},
      {"empty", "", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_with_dots();
    console::set_colour(15, 1);
    centre_text(12, c.text);
    // For the empty text this is 40 + 0 - 1 = 39, so the text's range is empty and the two checks
    // after it cover columns 1 to 39 and 40 to 80, the whole row.
    const int last = c.start_column + static_cast<int>(c.text.size()) - 1;
    EXPECT_EQ(glyphs(fake.screen(), 12, c.start_column, last), c.text);
    EXPECT_EQ(glyphs(fake.screen(), 12, 1, c.start_column - 1),
              std::string(static_cast<std::size_t>(c.start_column - 1), '.'));
    EXPECT_EQ(glyphs(fake.screen(), 12, last + 1, 80),
              std::string(static_cast<std::size_t>(80 - last), '.'));
    EXPECT_EQ(console::cursor_row(), 13);
    EXPECT_EQ(console::cursor_column(), 1);
  }
}

TEST_F(BoxTest, CentreTextOnRowZeroWritesOnTheRowBelowThePreviousText) {
  console::set_colour(13, 5);
  centre_text(6, " Help ");
  // Row 0 stands for the row the cursor is on, here row 7, where the new line after the first text
  // left it.
  centre_text(0, "Avialible command keys are;");
  EXPECT_EQ(glyphs(fake.screen(), 6, 36, 43), ". Help .");
  EXPECT_EQ(glyphs(fake.screen(), 7, 26, 54), ".Avialible command keys are;.");
  EXPECT_EQ(fake.screen().cell(7, 27).colour, (Colour{13, false, 5}));
  EXPECT_EQ(console::cursor_row(), 8);
  EXPECT_EQ(console::cursor_column(), 1);
}

TEST_F(BoxTest, CentreTextOnRowZeroKeepsTheCurrentRow) {
  // Only the row of this position counts: four characters start in column 40 - 2 = 38, and column
  // 70 keeps its dot.
  console::move_cursor(9, 70);
  centre_text(0, "abcd");
  EXPECT_EQ(glyphs(fake.screen(), 9, 37, 42), ".abcd.");
  EXPECT_EQ(glyphs(fake.screen(), 9, 70, 70), ".");
}

}  // namespace
}  // namespace blv::widgets
