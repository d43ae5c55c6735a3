// The screen model's rules, where they catch real faults: the row-full state,
// the fit rule, scrolling from rows 24 and 25, control characters, zones and
// the text of numbers.

#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/error.hpp"
#include "support/error_stop.hpp"

namespace blv::console {
namespace {

std::string trimmed_row(const Screen& s, int row) {
  std::string text = s.row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Marks rows 1 to 25 with their numbers so that scrolling shows.
void number_rows(Screen& s) {
  for (int row = 1; row <= kRows; ++row) {
    s.move_cursor(row, 1);
    s.put_text("r" + std::to_string(row));
  }
}

TEST(ScreenTest, StartsBlankInGreyOnBlackWithHiddenThinCursor) {
  const Screen s;
  EXPECT_EQ(s.cell(1, 1), (Cell{' ', Colour{7, false, 0}}));
  EXPECT_EQ(s.cell(25, 80), (Cell{' ', Colour{7, false, 0}}));
  EXPECT_EQ(s.look(), (CursorLook{false, 7, 7}));
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenTest, EightyCharactersOnRow25FillItWithoutScrolling) {
  Screen s;
  number_rows(s);
  s.move_cursor(25, 1);
  s.put_text(std::string(80, 'x'));
  EXPECT_EQ(trimmed_row(s, 1), "r1");
  EXPECT_EQ(trimmed_row(s, 25), std::string(80, 'x'));
  EXPECT_TRUE(s.row_full());
  EXPECT_EQ(s.shown_column(), 80);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cursor_row(), 24);

  // The next character first starts a new line: rows 1 to 24 scroll, row 25 stays.
  s.put_text("y");
  EXPECT_EQ(trimmed_row(s, 1), "r2");
  EXPECT_EQ(trimmed_row(s, 23), "r24");
  EXPECT_EQ(trimmed_row(s, 24), "y");
  EXPECT_EQ(trimmed_row(s, 25), std::string(80, 'x'));
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_column(), 2);
}

TEST(ScreenTest, RowFullThenNewLineMovesDownOnce) {
  Screen s;
  s.put_text(std::string(80, 'a'), Ending::kNewLine);
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_FALSE(s.row_full());
}

TEST(ScreenTest, NewLineOnRow24ScrollsTextAreaOnlyInCurrentColour) {
  Screen s;
  number_rows(s);
  s.set_colour(15, 1);
  s.move_cursor(24, 5);
  s.put_text("", Ending::kNewLine);
  EXPECT_EQ(trimmed_row(s, 1), "r2");
  EXPECT_EQ(trimmed_row(s, 23), "r24");
  EXPECT_EQ(trimmed_row(s, 24), "");
  EXPECT_EQ(s.cell(24, 80).colour, (Colour{15, false, 1}));
  EXPECT_EQ(trimmed_row(s, 25), "r25");
  EXPECT_EQ(s.cursor_row(), 24);

  // A new line from row 25 scrolls as well and lands on row 24.
  s.move_cursor(25, 10);
  s.put_text("", Ending::kNewLine);
  EXPECT_EQ(trimmed_row(s, 1), "r3");
  EXPECT_EQ(trimmed_row(s, 25), "r25");
  EXPECT_EQ(s.cursor_row(), 24);
  EXPECT_EQ(s.cursor_column(), 1);
}

TEST(ScreenTest, FitRuleStartsANewLineOnlyWhenTheTextDoesNotFit) {
  struct Case {
    std::string_view name;
    int column;
    std::size_t length;
    int row_after;  // where the text's first character went
    int column_of_first;
  };
  const Case cases[] = {
      {"18 characters at column 62 of row 25 fit", 62, 18, 25, 62},
      {"19 characters exactly fill the row", 62, 19, 25, 62},
      {"20 characters start a new line on row 24", 62, 20, 24, 1},
      {"any length fits from column 1", 1, 80, 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.move_cursor(25, c.column);
    s.put_text(std::string(c.length, 'x'));
    EXPECT_EQ(s.cell(c.row_after, c.column_of_first).ch, 'x');
    if (c.column_of_first > 1) {
      EXPECT_EQ(s.cell(c.row_after, c.column_of_first - 1).ch, ' ');
    }
  }
}

TEST(ScreenTest, ControlCharactersActInsteadOfBeingWritten) {
  struct Case {
    std::string_view name;
    int row, column;
    std::string text;
    int row_after, column_after;
  };
  const Case cases[] = {
      {"tab from column 1 goes to 9", 1, 1, "\t", 1, 9},
      {"tab from column 9 goes to 17", 1, 9, "\t", 1, 17},
      {"tab from column 73 fills the row", 1, 73, "\t", 2, 1},
      {"line feed starts a new line", 3, 7, "\n", 4, 1},
      {"carriage return starts a new line", 3, 7, "\r", 4, 1},
      {"11 goes home", 9, 9, "\x0b", 1, 1},
      {"28 moves right", 5, 5, "\x1c", 5, 6},
      {"28 wraps from column 80 on rows 1 to 23", 23, 80, "\x1c", 24, 1},
      {"28 stays at column 80 of row 24", 24, 80, "\x1c", 24, 80},
      {"29 moves left", 5, 5, "\x1d", 5, 4},
      {"29 wraps from column 1 to the row above", 2, 1, "\x1d", 1, 80},
      {"29 stays at column 1 of row 1", 1, 1, "\x1d", 1, 1},
      {"30 moves up", 5, 5, "\x1e", 4, 5},
      {"30 does nothing on row 25", 25, 5, "\x1e", 25, 5},
      {"31 moves down", 5, 5, "\x1f", 6, 5},
      {"31 does nothing on row 24", 24, 5, "\x1f", 24, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.move_cursor(c.row, c.column);
    s.put_text(c.text);
    EXPECT_EQ(s.cursor_row(), c.row_after);
    EXPECT_EQ(s.cursor_column(), c.column_after);
  }
}

// Text from outside the program: the same fit rule and endings as put_text,
// but every code, the acting ones too, takes its cell as its glyph.
TEST(ScreenTest, PutGlyphsWritesEveryCodeAsItsGlyph) {
  std::string codes;
  for (int code = 0; code < 32; ++code) codes += static_cast<char>(code);
  Screen s;
  s.move_cursor(5, 41);
  s.put_text("x");
  s.put_glyphs(codes + codes);  // 64 codes do not fit on the rest of row 5
  for (int code = 0; code < 64; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(s.cell(6, code + 1).ch, code % 32);
  }
  EXPECT_EQ(s.cursor_row(), 6);
  EXPECT_EQ(s.cursor_column(), 65);
  EXPECT_EQ(s.take_bells(), 0);
  EXPECT_EQ(s.cell(5, 41).ch, 'x');  // nothing was cleared or moved over

  s.move_cursor(7, 1);
  s.put_glyphs("\f.LOG", Ending::kZone);
  s.put_glyphs("\n", Ending::kZone);
  EXPECT_EQ(s.cell(7, 1).ch, 12);
  EXPECT_EQ(s.cell(7, 15).ch, 10);
  EXPECT_EQ(s.cursor_column(), 29);
}

TEST(ScreenTest, OtherLowCodesAreWrittenAsGlyphsAndBellIsCounted) {
  Screen s;
  s.put_text(std::string("\x01\x1b\x1a\x00\x7", 5));
  EXPECT_EQ(s.cell(1, 1).ch, 1);
  EXPECT_EQ(s.cell(1, 2).ch, 27);
  EXPECT_EQ(s.cell(1, 3).ch, 26);
  EXPECT_EQ(s.cell(1, 4).ch, 0);
  EXPECT_EQ(s.cursor_column(), 5);  // the bell did not move the cursor
  EXPECT_EQ(s.take_bells(), 1);
  EXPECT_EQ(s.take_bells(), 0);
  EXPECT_EQ(s.row_text(1).substr(0, 3), "\u263a");
}

TEST(ScreenTest, FormFeedClearsAndTheRestStartsAtTheTop) {
  Screen s;
  s.move_cursor(10, 10);
  s.put_text(
      "before\x0c"
      "after");
  EXPECT_EQ(trimmed_row(s, 10), "");
  EXPECT_EQ(trimmed_row(s, 1), "after");
}

TEST(ScreenTest, ZonesPutFiveNamesToARowAndNeverUseColumn71) {
  Screen s;
  for (int i = 1; i <= 6; ++i) s.put_text("NAME" + std::to_string(i) + ".LOG", Ending::kZone);
  EXPECT_EQ(trimmed_row(s, 1), "NAME1.LOG     NAME2.LOG     NAME3.LOG     NAME4.LOG     NAME5.LOG");
  EXPECT_EQ(trimmed_row(s, 2), "NAME6.LOG");
  EXPECT_EQ(s.cursor_column(), 15);

  // A name of 14 or more characters takes two zones.
  Screen t;
  t.put_text("A_LONG_NAME.TXT", Ending::kZone);
  t.put_text("B", Ending::kZone);
  EXPECT_EQ(t.cell(1, 29).ch, 'B');

  // Twelve characters in the last zone end the row.
  Screen u;
  u.move_cursor(1, 57);
  u.put_text("ABCDEFGH.TXT", Ending::kZone);
  EXPECT_EQ(u.cursor_row(), 2);
  EXPECT_EQ(u.cursor_column(), 1);
}

TEST(ScreenTest, NumbersHaveASignPlaceAndATrailingBlank) {
  struct Case {
    std::string_view name;
    std::int64_t value;
    std::string_view text;
  };
  const Case cases[] = {
      {"one", 1, " 1 "},
      {"zero", 0, " 0 "},
      {"negative", -72, "-72 "},
      {"beyond single precision", 16777217, " 16777217 "},
      {"beyond 32 bits", 5000000000LL, " 5000000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.move_cursor(1, 50);
    s.put_number(c.value);
    EXPECT_EQ(s.row_text(1).substr(49, c.text.size()), c.text);
    EXPECT_EQ(s.cursor_column(), 50 + static_cast<int>(c.text.size()));
  }
}

TEST(ScreenTest, ColoursAndTheirRanges) {
  Screen s;
  s.set_colour(30, 1);
  s.put_text("x");
  EXPECT_EQ(s.cell(1, 1).colour, (Colour{14, true, 1}));
  s.set_colour(std::nullopt, 9);  // background 9 is background 1; the foreground stays
  EXPECT_EQ(s.colour(), (Colour{14, true, 1}));
  s.set_colour(7);
  EXPECT_EQ(s.colour(), (Colour{7, false, 1}));

  struct Case {
    std::string_view name;
    void (*call)(Screen&);
  };
  const Case illegal[] = {
      {"foreground 32", [](Screen& t) { t.set_colour(32); }},
      {"background 16", [](Screen& t) { t.set_colour(std::nullopt, 16); }},
      {"row 26", [](Screen& t) { t.move_cursor(26); }},
      {"column 81", [](Screen& t) { t.move_cursor(std::nullopt, 81); }},
      {"column 0", [](Screen& t) { t.move_cursor(std::nullopt, 0); }},
      {"start line 32", [](Screen& t) { t.move_cursor(std::nullopt, std::nullopt, 1, 32); }},
      {"page 4", [](Screen& t) { t.copy_page(0, 4); }},
  };
  for (const Case& c : illegal) {
    SCOPED_TRACE(c.name);
    Screen t;
    EXPECT_EQ(testing::stop_message([&] { c.call(t); }), message::kIllegalFunctionCall);
  }
}

TEST(ScreenTest, CursorLookChangesOnlyWhatIsGiven) {
  Screen s;
  s.move_cursor(3, 4, 1, 0, 7);
  EXPECT_EQ(s.look(), (CursorLook{true, 0, 7}));
  s.move_cursor(5);  // place only
  EXPECT_EQ(s.look(), (CursorLook{true, 0, 7}));
  EXPECT_EQ(s.cursor_column(), 4);
  s.move_cursor(std::nullopt, std::nullopt, 0, 6);  // a start line alone sets both
  EXPECT_EQ(s.look(), (CursorLook{false, 6, 6}));
  s.put_text("writing never changes the look");
  EXPECT_EQ(s.look(), (CursorLook{false, 6, 6}));
}

TEST(ScreenTest, PagesCopyCellsButNotTheCursor) {
  Screen s;
  s.set_colour(15, 5);
  s.put_text("saved");
  s.copy_page(0, 3);
  s.set_colour(7, 0);
  s.clear_screen();
  EXPECT_EQ(s.cell(1, 1).ch, ' ');
  s.copy_page(3, 0);
  EXPECT_EQ(trimmed_row(s, 1), "saved");
  EXPECT_EQ(s.cell(1, 1).colour, (Colour{15, false, 5}));
  EXPECT_EQ(s.cursor_column(), 1);
}

// Text read as UTF-8 takes cells by character; a wide character takes two,
// never one at the end of a row, and loses both halves when one is written over.
TEST(ScreenTest, Utf8GlyphsTakeTheirCells) {
  Screen s;
  s.put_glyphs(
      "a\xE6\x97\xA5"
      "b",
      Ending::kNone, Reading::kUtf8);
  EXPECT_EQ(s.row_text(1).substr(0, 6),
            "a\xE6\x97\xA5"
            "b ");
  EXPECT_EQ(s.cell(1, 2).part, CellPart::kLeftHalf);
  EXPECT_EQ(s.cell(1, 3).part, CellPart::kRightHalf);
  EXPECT_EQ(s.cell(1, 4).ch, 'b');
  EXPECT_EQ(s.cell(1, 2).unicode[0], U'\u65E5');

  s.move_cursor(1, 3);
  s.put_glyphs("x");
  EXPECT_EQ(s.row_text(1).substr(0, 4), "a xb");
  EXPECT_EQ(s.cell(1, 2), (Cell{' ', Colour{}}));

  // The fit rule counts cells: 2 wide characters from column 77 fit in 4.
  s.move_cursor(2, 77);
  s.put_glyphs("\xE6\x97\xA5\xE6\x97\xA5", Ending::kNone, Reading::kUtf8);
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_TRUE(s.row_full());
  // From column 80 a wide character leaves a blank and goes on to the next row.
  s.move_cursor(4, 80);
  s.put_glyphs("\xE6\x97\xA5", Ending::kNone, Reading::kUtf8);
  EXPECT_EQ(s.cell(4, 80).ch, ' ');
  EXPECT_EQ(s.cell(5, 1).part, CellPart::kLeftHalf);
  EXPECT_EQ(s.shown_column(), 3);
}

}  // namespace
}  // namespace blv::console
