// The line input field driven by scripted keys: what it returns, where it
// leaves the cursor, what the field shows and which parameters it writes back.

#include "widgets/input_field.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_console.hpp"

namespace blv::widgets {
namespace {

using console::CursorLook;
using console::Key;

constexpr int kRow = 5;
// Six characters from column 14 fill columns 14 to 19, so the two numbers and the prompt's length
// must change together.
constexpr int kStart = 20;  // the field begins behind "Name: " written from column 14
// Blank, tab and '!' are left out on purpose of the cases that expect such keys to be ignored.
constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.";

// The field's parameters with the defaults of most cases: an 8-column field
// of letters filled with '_'.
struct Params {
  // A case names only the parameters that differ from these defaults. The insert mode and the
  // cursor setting are the two that the field changes for its caller.
  int min_length = 0;
  int max_length = 8;
  std::string_view allowed = kLetters;
  int upper_case = 0;
  // 1 pads the returned text with blanks on the right up to max_length, 2 pads it on the left, and
  // 0 leaves it as typed.
  int justify = 0;
  int mask = 0;
  int insert_mode = 1;
  // With 0 the cursor is hidden and the moving keys and Insert do nothing, though typing still
  // works.
  int show_cursor = 1;
  std::string_view fill = "_";
};

// Writes the prompt, then runs the field with the keys; the parameters written
// back land in p.
std::string run_field(std::string text, Params& p, const std::vector<Key>& keys,
                      testing::FakeConsole& fake, int row = kRow) {
  // The field starts where the prompt leaves the cursor, and its colour is set only after the
  // prompt is written. All keys must be queued before the call, because the field reads until
  // Enter or Esc ends it and the script throws once it is empty.
  console::move_cursor(row, kStart - 6);
  console::put_text("Name: ");
  console::set_colour(15, 1);
  for (const Key key : keys) fake.backend.push_key(key);
  FieldParameters field{.min_length = p.min_length,
                        .max_length = p.max_length,
                        .allowed = p.allowed,
                        .upper_case = p.upper_case,
                        .justify = p.justify,
                        .mask = p.mask,
                        .insert_mode = p.insert_mode,
                        .show_cursor = p.show_cursor,
                        .fill = p.fill};
  input_field(text, field);
  // These copies are skipped when the script runs out, since the exception leaves the function
  // first; p then keeps the values it came with.
  p.insert_mode = field.insert_mode;
  p.show_cursor = field.show_cursor;
  return text;
}

// Takes the raw code of each cell, one byte per column, so the masked case can compare with \xFE
// directly. It reads kRow only, whatever row the field was run on.
std::string field_on_screen(const console::Screen& s, int length) {
  std::string out;
  for (int column = kStart; column < kStart + length; ++column) {
    out += static_cast<char>(s.cell(kRow, column).ch);
  }
  return out;
}

using console::keys::kBackspace;
using console::keys::kDelete;
using console::keys::kEnd;
using console::keys::kEnter;
using console::keys::kEsc;
using console::keys::kHome;
using console::keys::kInsert;
using console::keys::kLeft;
using console::keys::kRight;
using console::keys::kUp;  // code 72, 'H', which is allowed: Up must not type it

TEST(InputFieldTest, KeysEditTheTextAsTheTableSays) {
  struct Case {
    std::string_view name;
    std::string start;
    Params params;
    std::vector<Key> keys;
    std::string returned;
    int final_column;
    std::string image;
    int insert_after = 1;
    int show_after = 1;
  };
  // The final column is kStart plus the edit position, and the image is what stays on the screen,
  // without the padding of justify. For "bd": editing starts at 22, Left goes to 21, 'c' gives
  // "bcd" at 22, Home goes to 20, and 'a' gives "abcd" at 21. In the masked case Left, Home and
  // Delete are ignored, so Backspace takes the 'c' and 'x' makes "abx", shown as three squares.
  const Case cases[] = {
      {"typing appends", "", {}, {Key('a'), Key('b'), Key('c'), kEnter}, "abc", 23, "abc_____"},
      {"edit starts behind the text; Backspace there removes the last",
       "abc",
       {},
       {kBackspace, kEnter},
       "ab",
       22,
       "ab______"},
      {"Right behind the last character does nothing",
       "abc",
       {},
       {kRight, kEnter},
       "abc",
       23,
       "abc_____"},
      {"Left and Backspace at the start do nothing",
       "ab",
       {},
       {kHome, kLeft, kBackspace, kEnter},
       "ab",
       20,
       "ab______"},
      {"Backspace in the middle", "abc", {}, {kLeft, kBackspace, kEnter}, "ac", 21, "ac______"},
      {"Delete behind the last does nothing, in the middle removes",
       "abc",
       {},
       {kDelete, kLeft, kLeft, kDelete, kEnter},
       "ac",
       21,
       "ac______"},
      {"insert in the middle and in front",
       "bd",
       {},
       {kLeft, Key('c'), kHome, Key('a'), kEnter},
       "abcd",
       21,
       "abcd____"},
      {"End goes behind the last", "abc", {}, {kHome, kEnd, kEnter}, "abc", 23, "abc_____"},
      {"full field: insert ignores the key, also after Left",
       "abcd",
       {.max_length = 4},
       {Key('e'), kLeft, Key('e'), kEnter},
       "abcd",
       23,
       "abcd"},
      {"full field: overwrite replaces under the cursor only",
       "abcd",
       {.max_length = 4, .insert_mode = 0},
       {Key('e'), kLeft, Key('e'), kEnter},
       "abce",
       24,
       "abce",
       0},
      {"overwrite replaces in the middle and appends at the end",
       "abc",
       {.insert_mode = 0},
       {kHome, Key('x'), kEnd, Key('y'), kEnter},
       "xbcy",
       24,
       "xbcy____",
       0},
      {"Insert switches to overwrite",
       "ab",
       {},
       {kInsert, kHome, Key('x'), kEnter},
       "xb",
       21,
       "xb______",
       0},
      {"Insert switches to insert",
       "ab",
       {.insert_mode = 0},
       {kInsert, kHome, Key('x'), kEnter},
       "xab",
       21,
       "xab_____",
       1},
      {"Esc empties whatever was typed", "abc", {}, {Key('d'), kEsc}, "", 20, "________"},
      {"Esc with justify 1 gives blanks",
       "abc",
       {.max_length = 4, .justify = 1},
       {kEsc},
       "    ",
       20,
       "____"},
      {"Esc with justify 2 gives blanks",
       "abc",
       {.max_length = 4, .justify = 2},
       {kEsc},
       "    ",
       20,
       "____"},
      {"justify 1 pads on the right, not on the screen",
       "ab",
       {.max_length = 5, .justify = 1},
       {kEnter},
       "ab   ",
       22,
       "ab___"},
      {"justify 2 pads on the left",
       "ab",
       {.max_length = 5, .justify = 2},
       {kEnter},
       "   ab",
       22,
       "ab___"},
      {"mask shows squares; Left, Home and Delete do nothing",
       "abc",
       {.mask = 1},
       {kLeft, kHome, kDelete, kBackspace, Key('x'), kEnter},
       "abx",
       23,
       "\xFE\xFE\xFE_____"},
      {"show_cursor 0: no moves, no Insert; typing still works",
       "abc",
       {.show_cursor = 0},
       {kLeft, kHome, kInsert, Key('x'), kEnter},
       "abcx",
       24,
       "abcx____",
       1,
       0},
      {"show_cursor 2 comes back as 0",
       "ab",
       {.show_cursor = 2},
       {kLeft, kEnter},
       "ab",
       22,
       "ab______",
       1,
       0},
      {"keys outside allowed do nothing",
       "ab",
       {},
       {Key('\t'), kUp, Key('!'), Key(' '), kEnter},
       "ab",
       22,
       "ab______"},
      {"upper_case capitalises the start text and typed keys",
       "ab",
       {.upper_case = 1},
       {Key('c'), Key('1'), kEnter},
       "ABC1",
       24,
       "ABC1____"},
      {"Enter below min_length is ignored",
       "ab",
       {.min_length = 3},
       {kEnter, Key('c'), kEnter},
       "abc",
       23,
       "abc_____"},
      {"fill uses its first character only",
       "a",
       {.max_length = 4, .fill = "-+"},
       {kEnter},
       "a",
       21,
       "a---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case keeps keys and screen contents from leaking into the next one.
    testing::FakeConsole fake;
    // The case is const and the run writes back into its parameters, so it works on a copy.
    Params p = c.params;
    const std::string returned = run_field(c.start, p, c.keys, fake);

    const console::Screen& s = fake.screen();
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(field_on_screen(s, p.max_length), c.image);
    EXPECT_EQ(s.cell(kRow, kStart - 1).ch, ' ');  // the prompt's last blank
    // The first cell behind the field must stay blank: neither text nor fill may run past
    // max_length columns.
    EXPECT_EQ(s.cell(kRow, kStart + p.max_length).ch, ' ');
    EXPECT_EQ(s.cell(kRow, kStart).colour, (console::Colour{15, false, 1}));
    EXPECT_EQ(p.insert_mode, c.insert_after);
    EXPECT_EQ(p.show_cursor, c.show_after);
    EXPECT_EQ(s.shown_row(), kRow);
    EXPECT_EQ(s.shown_column(), c.final_column);
    // The field hides the cursor before it returns, whatever shape it had while editing.
    EXPECT_EQ(s.look(), (CursorLook{false, 7, 7}));
    // Shows that the field did not end early. With min_length 3, for instance, an Enter accepted
    // at "ab" would leave two keys unread.
    EXPECT_EQ(fake.backend.keys_left(), 0u);
  }
}

// The look while editing, seen when the script runs out of keys.
TEST(InputFieldTest, CursorShapeFollowsTheMode) {
  struct Case {
    std::string_view name;
    int insert_mode;
    int show_cursor;
    std::vector<Key> keys;
    CursorLook look;
  };
  // No script ends in Enter or Esc, because a normal return would hide the cursor and its shape
  // could not be seen. The last two numbers of a look are the cursor's first and last line: 7 to 7
  // is thin, 0 to 7 a block.
  const Case cases[] = {
      {"insert: thin line", 1, 1, {}, {true, 7, 7}},
      {"overwrite: block", 0, 1, {}, {true, 0, 7}},
      {"Insert turns thin into block", 1, 1, {kInsert}, {true, 0, 7}},
      {"Insert twice turns it back", 1, 1, {kInsert, kInsert}, {true, 7, 7}},
      {"show_cursor 0: hidden, Insert changes nothing", 0, 0, {kInsert}, {false, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    Params p{.insert_mode = c.insert_mode, .show_cursor = c.show_cursor};
    EXPECT_THROW(run_field("ab", p, c.keys, fake), testing::ScriptExhausted);
    EXPECT_EQ(fake.screen().look(), c.look);
    EXPECT_EQ(fake.screen().shown_row(), kRow);
    // Editing starts behind the two characters of "ab", and the position is set even while the
    // cursor is hidden.
    EXPECT_EQ(fake.screen().shown_column(), kStart + 2);
  }
}

// Every write of the field ends with a new line; on row 24 each one scrolls.
TEST(InputFieldTest, OnRow24EveryDrawingScrollsTheTextArea) {
  testing::FakeConsole fake;
  // A marker well above the field, to count the scrolls by.
  console::move_cursor(4, 1);
  console::put_text("row 4");
  Params p;
  EXPECT_EQ(run_field("abc", p, {kEnter}, fake, 24), "abc");

  std::string rows;
  for (int row = 20; row <= 25; ++row) {
    // Trailing blanks are cut so that the expected text can be written out row by row.
    std::string text = fake.screen().row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows += text + "\n";
  }
  // Three scrolls took place: the prompt moved from row 24 to row 21 and the marker from row 4 to
  // row 1. The last drawing stands on row 23, one above the row it was written on.
  EXPECT_EQ(rows, "\n             Name: abc_____\n\n                   abc_____\n\n\n");
  EXPECT_EQ(fake.screen().row_text(1).substr(0, 5), "row 4");
  // The cursor is placed by the field's own row number, so it stays on row 24 while the drawn text
  // has moved up.
  EXPECT_EQ(fake.screen().shown_row(), 24);
  EXPECT_EQ(fake.screen().shown_column(), kStart + 3);
}

// A full text in a field that ends in column 80 puts the edit column past the
// screen; the cursor is shown in column 80 instead of failing.
TEST(InputFieldTest, FullFieldEndingInColumn80KeepsTheCursorOnScreen) {
  testing::FakeConsole fake;
  // Four columns from 77 end exactly in column 80. Once 'd' fills the field, the edit column is 77
  // + 4 = 81, which is shown as 80.
  console::move_cursor(3, 77);
  std::string text = "abc";
  FieldParameters p{.max_length = 4, .allowed = kLetters};
  fake.backend.push_keys({Key('d'), kEnter});
  input_field(text, p);
  EXPECT_EQ(text, "abcd");
  // The string counts from 0, so index 76 is column 77.
  EXPECT_EQ(fake.screen().row_text(3).substr(76), "abcd");
  EXPECT_EQ(fake.screen().shown_row(), 3);
  EXPECT_EQ(fake.screen().shown_column(), 80);
}

// Read as UTF-8 the field edits characters and measures cells: a printed
// character of any script types, Backspace and Delete take a whole one, and
// the cursor stands behind the cells of the text before it.
TEST(InputFieldTest, Utf8ReadingEditsCharactersInCells) {
  // Three bytes that take two cells, while the next one has two bytes and takes one cell. Bytes,
  // characters and cells therefore all differ, and a mix-up of them shows in the results.
  const std::string wide = "\xE6\x97\xA5";
  const std::string u = "\xC3\xBC";
  const console::Key wide_key = console::Key::unicode(U'\u65E5');
  const console::Key u_key = console::Key::unicode(U'\u00FC');
  struct Case {
    std::string_view name;
    std::string start;
    std::vector<console::Key> keys;
    std::string returned;
    int final_column;
  };
  // In this reading max_length counts cells: "abcdef" and a wide character make 6 + 2 = 8, so the
  // 'g' after them is refused, and behind "abcdefg" the wide one would need 9. The final column
  // counts cells too: the first case gives 1 + 2 + 1 = 4. The allowed set holds ASCII only, yet
  // printed characters beyond it are accepted.
  const Case cases[] = {
      {"typing any script",
       "",
       {u_key, wide_key, console::Key('a'), kEnter},
       u + wide + "a",
       kStart + 4},
      {"backspace takes a whole character",
       "m" + u + wide,
       {kBackspace, kEnter},
       "m" + u,
       kStart + 2},
      {"left over a wide character", wide + "x", {kLeft, kLeft, kEnter}, wide + "x", kStart},
      {"delete takes the mark with it", "e\xCC\x81x", {kHome, kDelete, kEnter}, "x", kStart},
      {"a lone mark does not type",
       "a",
       {console::Key::unicode(U'\u0301'), kEnter},
       "a",
       kStart + 1},
      {"a C1 control does not type",
       "a",
       {console::Key::unicode(U'\u0085'), kEnter},
       "a",
       kStart + 1},
      {"the width is in cells",
       "abcdef",
       {wide_key, console::Key('g'), kEnter},
       "abcdef" + wide,
       kStart + 8},
      {"a wide character needs two", "abcdefg", {wide_key, kEnter}, "abcdefg", kStart + 7},
      {"capitals: a to z only", u + "ber", {kEnter}, u + "BER", kStart + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    console::move_cursor(kRow, kStart - 6);
    console::put_text("Name: ");
    for (const console::Key key : c.keys) fake.backend.push_key(key);
    std::string text = c.start;
    // The case's name decides whether capitals are on, so renaming that case would change what it
    // tests.
    FieldParameters p{.max_length = 8,
                      .allowed = kLetters,
                      .upper_case = c.name.starts_with("capitals") ? 1 : 0,
                      .fill = "_",
                      .reading = console::Reading::kUtf8};
    input_field(text, p);
    EXPECT_EQ(text, c.returned);
    EXPECT_EQ(fake.screen().shown_column(), c.final_column);
  }
  // Without the reading the same keys type nothing but ASCII.
  testing::FakeConsole fake;
  // No prompt is needed here, as only the returned text is checked.
  console::move_cursor(kRow, kStart);
  fake.backend.push_keys({u_key, console::Key('a'), kEnter});
  std::string text;
  // The reading is left at its default, so the first key is dropped as not allowed and only the
  // 'a' arrives.
  FieldParameters p{.max_length = 8, .allowed = kLetters};
  input_field(text, p);
  EXPECT_EQ(text, "a");
}

}  // namespace
}  // namespace blv::widgets
