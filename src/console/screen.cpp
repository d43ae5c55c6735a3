// The screen model's rules: how a write moves the cursor (the fit rule, the
// row-full state after column 80, print zones), which characters act instead
// of being written, and how only rows 1 to 24 scroll.

#include "console/screen.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "console/error.hpp"
#include "console/glyphs.hpp"

namespace blv::console {
namespace {

// One past the last column: column_ rests here after a write in column 80, and the break to the
// next row waits until something more is written. A text that ends exactly in column 80 of row 24
// therefore does not scroll by itself.
constexpr int kRowFull = kColumns + 1;

void require(bool in_range) {
  if (!in_range) error_stop(message::kIllegalFunctionCall);
}

}  // namespace

Screen::Screen() {
  for (auto& page : pages_) {
    for (auto& row : page) row.fill(Cell{});
  }
}

void Screen::clear_screen() {
  for (auto& row : pages_[0]) row.fill(Cell{' ', colour_});
  row_ = 1;
  column_ = 1;
  ++generation_;
}

// Foreground 20 is stored as colour 4 with blink on, and background 12 as 4. A foreground below 16
// turns blink off, while a background alone leaves it as it was.
void Screen::set_colour(std::optional<int> foreground, std::optional<int> background) {
  require(!foreground || (*foreground >= 0 && *foreground <= 31));
  require(!background || (*background >= 0 && *background <= 15));
  if (foreground) {
    colour_.foreground = static_cast<std::uint8_t>(*foreground % 16);
    colour_.blink = *foreground >= 16;
  }
  if (background) colour_.background = static_cast<std::uint8_t>(*background % 8);
}

void Screen::move_cursor(std::optional<int> row, std::optional<int> column,
                         std::optional<int> shown, std::optional<int> start_line,
                         std::optional<int> stop_line) {
  require(!row || (*row >= 1 && *row <= kRows));
  require(!column || (*column >= 1 && *column <= kColumns));
  require(!shown || *shown == 0 || *shown == 1);
  require(!start_line || (*start_line >= 0 && *start_line <= 31));
  require(!stop_line || (*stop_line >= 0 && *stop_line <= 31));
  // A row alone leaves column_ untouched, so the row-full state outlasts such a move; giving a
  // column ends it.
  if (row) row_ = *row;
  if (column) column_ = *column;
  if (shown) look_.shown = *shown == 1;
  if (start_line) {
    look_.start_line = *start_line;
    look_.stop_line = stop_line.value_or(*start_line);
  } else if (stop_line) {
    look_.stop_line = *stop_line;
  }
  ++generation_;
}

int Screen::cursor_row() const {
  if (!row_full()) return row_;
  // Mirrors what new_line() would do, without doing it: from row 24 or 25 the next character lands
  // in row 24.
  return row_ >= kTextRows ? kTextRows : row_ + 1;
}

int Screen::cursor_column() const {
  return row_full() ? 1 : column_;
}

void Screen::scroll_up() {
  auto& page = pages_[0];
  // Rows 2 to 24 move up by one and row 1 is lost; row 25 lies outside the range and stays.
  std::move(page.begin() + 1, page.begin() + kTextRows, page.begin());
  page[kTextRows - 1].fill(Cell{' ', colour_});
}

void Screen::new_line() {
  // Row 25 takes this branch too: a line break there scrolls the rows above it and puts the cursor
  // in row 24.
  if (row_ >= kTextRows) {
    scroll_up();
    row_ = kTextRows;
  } else {
    ++row_;
  }
  column_ = 1;
}

void Screen::set_cell(int column, const Cell& cell) {
  const CellPart old = at(row_, column).part;
  if (old == CellPart::kRightHalf && column > 1) {
    at(row_, column - 1) = Cell{' ', at(row_, column - 1).colour};
  } else if (old == CellPart::kLeftHalf && column < kColumns) {
    at(row_, column + 1) = Cell{' ', at(row_, column + 1).colour};
  }
  at(row_, column) = cell;
}

void Screen::put_char(std::uint8_t ch) {
  if (row_full()) new_line();
  set_cell(column_, Cell{ch, colour_});
  ++column_;
}

void Screen::put_character(const TextCharacter& character) {
  if (character.unicode[0] == 0) {
    put_char(character.ch);
    return;
  }
  if (row_full()) new_line();
  if (character.cells == 1) {
    set_cell(column_, Cell{character.ch, colour_, character.unicode, CellPart::kWhole});
    ++column_;
    return;
  }
  // A wide character needs two cells in one row. From column 79 it fits and leaves the row full;
  // from column 80 a blank fills the cell and the character starts the next row.
  if (column_ == kColumns) {
    put_char(' ');
    new_line();
  }
  set_cell(column_, Cell{character.ch, colour_, character.unicode, CellPart::kLeftHalf});
  // If an old wide character stood in these same two cells, the call above has already blanked its
  // right half, so this one does not wipe the new left half.
  set_cell(column_ + 1, Cell{'?', colour_, UnicodeText{}, CellPart::kRightHalf});
  column_ += 2;
}

void Screen::write_char(std::uint8_t ch) {
  switch (ch) {
    case 7:
      ++bells_;
      break;
    case 9: {
      // In the row-full state the target would equal column_ and nothing would be written, so the
      // row is broken first and the tab then fills eight blanks.
      if (row_full()) new_line();
      // Stops are at columns 9, 17 and so on up to 73: column 5 gives 4 / 8 * 8 + 9 = 9. From
      // column 73 on, the blanks run to the end of the row.
      const int target = column_ >= 73 ? kRowFull : (column_ - 1) / 8 * 8 + 9;
      while (column_ < target) put_char(' ');
      break;
    }
    case 10:
    // Codes 10 and 13 each break the line, so the pair moves down twice.
    case 13:
      new_line();
      break;
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12:
      clear_screen();
      break;
    case 28:
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ <= 23) {
        ++row_;
        column_ = 1;
      }
      break;
    case 29:
      if (column_ > 1) {
        // The row-full state counts as column 80, so stepping left from it gives column 79.
        column_ = std::min(column_, kColumns) - 1;
        if (column_ < 1) column_ = 1;
      } else if (row_ >= 2 && row_ <= kTextRows) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 30:
      if (row_ >= 2 && row_ <= kTextRows) --row_;
      break;
    case 31:
      if (row_ <= 23) ++row_;
      break;
    default:
      put_char(ch);
      break;
  }
}

void Screen::put_text(std::string_view text, Ending ending) {
  write(text, ending, true, Reading::kCp437);
}

void Screen::put_glyphs(std::string_view text, Ending ending, Reading reading) {
  write(text, ending, false, reading);
}

void Screen::write(std::string_view text, Ending ending, bool acting, Reading reading) {
  const ColumnCount columns_left = kRowFull - column_;
  // The whole text is kept together if it can be: at column 75 six cells remain, so seven start a
  // new row. At column 1 a break would gain nothing, and a longer text simply wraps as it is
  // written.
  if (!text.empty() && column_ != 1 && text_cells(text, reading) > columns_left) new_line();
  if (acting) {
    for (const char c : text) write_char(static_cast<std::uint8_t>(c));
  } else {
    while (!text.empty()) {
      const TextCharacter character = next_character(text, reading);
      put_character(character);
      text.remove_prefix(static_cast<std::size_t>(character.size.value()));
    }
  }
  switch (ending) {
    case Ending::kNone:
      break;
    case Ending::kNewLine:
      new_line();
      break;
    case Ending::kZone: {
      const int p = column_ - 1;
      // Zones are 14 wide. At column 10, p is 9 and 5 blanks lead to column 15. The next zone must
      // have its full 14 columns in the row, so from column 57 on the line breaks instead.
      const int blanks = 14 - p % 14;
      if (kColumns - p >= blanks + 14) {
        for (int i = 0; i < blanks; ++i) put_char(' ');
      } else if (p != 0) {
        new_line();
      }
      break;
    }
  }
  // Counted once for the whole write, even an empty one; the helpers that place single characters
  // leave the counter alone.
  ++generation_;
}

void Screen::put_number(std::int64_t value, Ending ending) {
  std::string digits = std::to_string(value);
  if (value < 0) {
    // The sign is cut from the text instead of negating the value, which would overflow for the
    // smallest 64-bit number. -5 becomes "-5 " and 5 becomes " 5 ", and the blanks count in the
    // fit rule.
    digits.erase(0, 1);
    put_text("-" + digits + " ", ending);
  } else {
    put_text(" " + digits + " ", ending);
  }
}

void Screen::copy_page(int source, int destination) {
  require(source >= 0 && source < kPages && destination >= 0 && destination < kPages);
  if (source == destination) return;
  pages_[static_cast<std::size_t>(destination)] = pages_[static_cast<std::size_t>(source)];
  ++generation_;
}

// Row and column start at 1 and the page number at 0; the caller must keep them in range, as
// nothing is checked here.
const Cell& Screen::cell(int row, int column, int page_number) const {
  return page(page_number)[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

const Page& Screen::page(int page_number) const {
  return pages_[static_cast<std::size_t>(page_number)];
}

int Screen::take_bells() {
  return std::exchange(bells_, 0);
}

std::string Screen::row_text(int row) const {
  std::string out;
  for (const Cell& c : pages_[0][static_cast<std::size_t>(row - 1)]) {
    if (c.part == CellPart::kRightHalf) continue;
    if (c.unicode[0] == 0) {
      out += cp437_to_utf8(c.ch);
      continue;
    }
    for (const char32_t u : c.unicode) {
      // Zero entries are unused places in the cell's character array and add nothing to the text.
      if (u != 0) out += unicode_to_utf8(u);
    }
  }
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    if (row > 1) out += '\n';
    out += row_text(row);
  }
  return out;
}

}  // namespace blv::console
