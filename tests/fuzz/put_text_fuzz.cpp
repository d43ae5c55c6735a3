// Fuzzes the screen model's writing. A run of cursor moves, colour changes,
// clears and writes with every ending, from any start, is replayed on a plain
// model of the writing rules (the fit rule, the row-full state, print zones,
// scrolling of rows 1 to 24 only) as long as the texts hold no character that
// acts on the screen; then every cell and the cursor must agree. Texts with
// acting characters are checked for the rules that always hold: the cursor
// stays on the screen, cursor_row and cursor_column agree with where it is
// shown, and row 25 is never scrolled.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "console/screen.hpp"
#include "fuzz_support.hpp"

namespace {

namespace t = blv::testing;
namespace con = blv::console;

// These are the codes the model has no rule for. Codes outside the list, such as 8 or 27, count as
// glyphs, so put_text must show them in one cell each for compare to pass.
bool acts_on_screen(std::uint8_t c) {
  return c == 7 || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || (c >= 28 && c <= 31);
}

// The writing rules for texts whose characters all show as glyphs.
class Model {
 public:
  Model() { fill_all(); }

  // The screen shows column 80 both before and after the last cell is filled, so row_full decides
  // between 80 and 81. Without that, the model would overwrite the last cell where the screen
  // starts a new row.
  void take_from(const con::Screen& screen) {
    page_ = screen.page();
    row_ = screen.shown_row();
    column_ = screen.row_full() ? con::kColumns + 1 : screen.shown_column();
    colour_ = screen.colour();
  }
  // Clearing keeps the current colour and blanks all 25 rows with it, the status row included.
  void clear() {
    fill_all();
    row_ = 1;
    column_ = 1;
  }
  void move(int row, int column) {
    row_ = row;
    column_ = column;
  }
  // Foregrounds 16 to 31 are colours 0 to 15 with the flag set, and backgrounds wrap at 8: (20,
  // 13) gives 4, true and 5. Cells already written keep their old colour.
  void colour(int foreground, int background) {
    colour_ = con::Colour{static_cast<std::uint8_t>(foreground % 16), foreground >= 16,
                          static_cast<std::uint8_t>(background % 8)};
  }
  void put(std::string_view text, con::Ending ending) {
    // A text that doesn't fit in the rest of the row starts on a new one, unless it is already in
    // column 1. In column 75 six cells are left, so six characters stay and seven move down. In
    // column 81 none are left, so any text that isn't empty moves.
    if (!text.empty() && column_ != 1 &&
        static_cast<int>(text.size()) > con::kColumns + 1 - column_) {
      new_line();
    }
    for (const char c : text) put_char(static_cast<std::uint8_t>(c));
    if (ending == con::Ending::kNewLine) new_line();
    if (ending == con::Ending::kZone) {
      // p counts the cells before the cursor and b the blanks up to the next zone, which must have
      // 14 whole columns. Column 18 gives p = 17 and b = 11, so the cursor goes to column 29. From
      // column 57, b = 14 and 24 < 28, so the row ends instead.
      const int p = column_ - 1;
      const int b = 14 - p % 14;
      if (con::kColumns - p >= b + 14) {
        for (int i = 0; i < b; ++i) put_char(' ');
      } else if (p != 0) {
        new_line();
      }
    }
  }

  [[nodiscard]] const con::Page& page() const { return page_; }
  [[nodiscard]] int row() const { return row_; }
  [[nodiscard]] int column() const { return column_; }
  [[nodiscard]] con::Colour colour() const { return colour_; }

 private:
  void fill_all() {
    for (auto& row : page_) fill_row(row);
  }
  void fill_row(std::array<con::Cell, con::kColumns>& row) {
    for (con::Cell& cell : row) cell = con::Cell{' ', colour_};
  }
  void put_char(std::uint8_t c) {
    // The wrap waits for the next character: filling column 80 only leaves column_ at 81, so a
    // text ending exactly there doesn't scroll yet.
    if (column_ > con::kColumns) new_line();
    page_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] =
        con::Cell{c, colour_};
    ++column_;
  }
  // A new line from row 24 or from row 25 scrolls rows 1 to 24 and leaves the cursor on row 24.
  // The loop and the fill stop at index 23, so row 25 stays as it was.
  void new_line() {
    column_ = 1;
    if (row_ < con::kTextRows) {
      ++row_;
      return;
    }
    for (std::size_t r = 1; r < con::kTextRows; ++r) page_[r - 1] = page_[r];
    fill_row(page_[con::kTextRows - 1]);
    row_ = con::kTextRows;
  }

  con::Page page_{};
  con::Colour colour_;
  int row_ = 1;
  int column_ = 1;  // 81: the row-full state
};

// The sign's place and the closing blank count in the fit rule: 5 becomes " 5 " and -5 becomes "-5
// ".
std::string number_text(std::int64_t value) {
  std::string digits = std::to_string(value);
  if (value >= 0) digits.insert(0, 1, ' ');
  return digits + ' ';
}

void check_cursor(const con::Screen& screen, const std::string& what) {
  const int row = screen.shown_row();
  const int column = screen.shown_column();
  t::check(row >= 1 && row <= con::kRows && column >= 1 && column <= con::kColumns,
           "cursor off the screen after " + what);
  const int next_row = screen.cursor_row();
  const int next_column = screen.cursor_column();
  // In the row-full state the cursor is shown on the last cell but reported where the next
  // character would go: row 10 full reports row 11, column 1, while rows 24 and 25 both report row
  // 24.
  if (screen.row_full()) {
    t::check(column == con::kColumns, "row-full cursor not shown in column 80 after " + what);
    t::check(next_column == 1 && next_row == (row >= con::kTextRows ? con::kTextRows : row + 1),
             "cursor_row/cursor_column in the row-full state after " + what);
  } else {
    t::check(next_row == row && next_column == column,
             "cursor_row/cursor_column differ from the cursor after " + what);
  }
}

// Only character codes are printed, so two rows that differ just in colour look the same in the
// report.
std::string cells(const con::Page& page, int row) {
  std::string out;
  for (const con::Cell& cell : page[static_cast<std::size_t>(row - 1)]) {
    out += static_cast<char>(cell.ch);
  }
  return t::escaped(out);
}

void compare(const con::Screen& screen, const Model& model, const std::string& what) {
  for (int r = 1; r <= con::kRows; ++r) {
    if (screen.page()[static_cast<std::size_t>(r - 1)] !=
        model.page()[static_cast<std::size_t>(r - 1)]) {
      t::fail("row " + std::to_string(r) + " after " + what + " is " + cells(screen.page(), r) +
              ", expected " + cells(model.page(), r) + " (or its colours differ)");
    }
  }
  // The model's column 81 stands for the screen's row_full together with shown column 80.
  const bool full = model.column() > con::kColumns;
  t::check(screen.row_full() == full && screen.shown_row() == model.row() &&
               screen.shown_column() == (full ? con::kColumns : model.column()),
           "cursor after " + what + " at " + std::to_string(screen.shown_row()) + "," +
               std::to_string(screen.shown_column()) + ", expected " + std::to_string(model.row()) +
               "," + std::to_string(model.column()));
  t::check(screen.colour() == model.colour(), "colour after " + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  con::Screen screen;
  Model model;
  std::string log;  // the operations so far, for the failure report
  for (int step = 0; step < 64 && !input.empty(); ++step) {
    const std::uint8_t op = input.byte();
    // The low three bits of op choose the operation and the bits above them the ending. For op 45,
    // 45 % 8 is 5, a plain text, and 5 % 3 is 2, the ending with value 2.
    const con::Ending ending = static_cast<con::Ending>((op >> 3U) % 3U);
    const std::string ending_name = ending == con::Ending::kNone   ? ""
                                    : ending == con::Ending::kZone ? ",zone"
                                                                   : ",newline";
    // Both are taken before the operation, because a write that starts on row 25 may change that
    // row.
    const bool on_status_row = screen.shown_row() == con::kRows;
    const std::array<con::Cell, con::kColumns> status_row = screen.page()[con::kRows - 1];
    bool may_clear = false;
    switch (op % 8U) {
      case 0: {
        const int row = input.number(1, con::kRows);
        const int column = input.number(1, con::kColumns);
        screen.move_cursor(row, column);
        model.move(row, column);
        log += "move(" + std::to_string(row) + "," + std::to_string(column) + ") ";
        break;
      }
      case 1: {
        const int foreground = input.number(0, 31);
        const int background = input.number(0, 15);
        screen.set_colour(foreground, background);
        model.colour(foreground, background);
        log += "colour ";
        break;
      }
      case 2:
        screen.clear_screen();
        model.clear();
        log += "clear ";
        break;
      case 3: {
        std::int64_t value = 0;
        switch (input.number(0, 3)) {
          case 0:
            value = input.number(-1000, 1000);
            break;
          case 1:
            value = std::numeric_limits<std::int64_t>::min();
            break;
          case 2:
            value = std::numeric_limits<std::int64_t>::max();
            break;
          default:
            // The cast comes before the multiplication, which would overflow a 32-bit int: the
            // product reaches 65535196605.
            value = static_cast<std::int64_t>(input.number(0, 65535)) * 1000003;
            break;
        }
        // Numbers are never written with the zone ending; screen and model get the same
        // replacement.
        const con::Ending number_ending =
            ending == con::Ending::kZone ? con::Ending::kNone : ending;
        screen.put_number(value, number_ending);
        model.put(number_text(value), number_ending);
        log += "number(" + std::to_string(value) + ") ";
        break;
      }
      case 4: {
        // Any characters: the model cannot follow, so it takes up the screen after.
        const std::string text = input.text(input.count(120));
        screen.put_text(text, ending);
        may_clear = text.find('\f') != std::string::npos;
        log += "text(" + t::escaped(text) + ending_name + ") ";
        // After this copy compare has nothing left to find, so check_cursor and the row 25 check
        // alone judge this step. Later steps go on from the screen's state.
        model.take_from(screen);
        break;
      }
      // Values 5, 6 and 7 all come here, so plain texts are the most frequent operation.
      default: {
        std::string text = input.text(input.count(180));
        for (char& c : text) {
          // Adding 64 turns each acting code into a printable character, 13 into 'M' for example,
          // and keeps the text's length, on which the fit rule depends.
          if (acts_on_screen(static_cast<std::uint8_t>(c))) c = static_cast<char>(c + 64);
        }
        screen.put_text(text, ending);
        model.put(text, ending);
        log += "text(" + t::escaped(text) + ending_name + ") ";
        break;
      }
    }
    check_cursor(screen, log);
    // Row 25 may change only by a clear, by a form feed in the text or by a write begun on it.
    if (!on_status_row && !may_clear && op % 8U != 2U) {
      t::check(screen.page()[con::kRows - 1] == status_row, "row 25 changed by " + log);
    }
    compare(screen, model, log);
  }
  return 0;
}
