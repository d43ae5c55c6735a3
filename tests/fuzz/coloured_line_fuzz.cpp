// Fuzzes the colour-code printer: any text of up to 80 characters, drawn on
// any row whatever the colour before, must change only its own row, and that
// row must hold exactly what a plain walk of the code format gives (a
// backquote and two capital hex digits set background-with-blink and
// foreground; anything else is a character), with the cursor and the colour
// left where the walk ends.
//
// The characters that act on the screen instead of showing (bell, tab, line
// ends, home, form feed, the cursor moves) are left out: the viewer passes
// over lines with a form feed, and the printer writes the rest as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "fuzz_support.hpp"
#include "support/fake_console.hpp"
#include "widgets/coloured_line.hpp"

namespace {

namespace t = blv::testing;
namespace con = blv::console;

bool acts_on_screen(std::uint8_t c) {
  return c == 7 || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || (c >= 28 && c <= 31);
}

std::optional<int> digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

struct Walk {
  std::array<con::Cell, con::kColumns> row{};
  con::Colour colour;  // in force at the end
  int written = 0;
};

Walk walk(std::string_view text) {
  Walk w;
  for (con::Cell& cell : w.row) cell = con::Cell{' ', con::Colour{7, false, 0}};
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '`' && i + 2 < text.size()) {
      const std::optional<int> high = digit(text[i + 1]);
      const std::optional<int> low = digit(text[i + 2]);
      if (high && low) {
        w.colour = con::Colour{static_cast<std::uint8_t>(*low), *high >= 8,
                               static_cast<std::uint8_t>(*high % 8)};
        i += 3;
        continue;
      }
    }
    w.row[static_cast<std::size_t>(w.written++)] =
        con::Cell{static_cast<std::uint8_t>(text[i]), w.colour};
    ++i;
  }
  return w;
}

std::string cell_text(int row, int column, const con::Cell& cell) {
  return "row " + std::to_string(row) + " column " + std::to_string(column) + ": char " +
         std::to_string(cell.ch) + " fg " + std::to_string(cell.colour.foreground) + " blink " +
         std::to_string(cell.colour.blink) + " bg " + std::to_string(cell.colour.background);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const int row = input.number(1, con::kRows);
  const int foreground = input.number(0, 31);
  const int background = input.number(0, 15);
  std::string text = input.text(con::kColumns);
  for (char& c : text) {
    if (acts_on_screen(static_cast<std::uint8_t>(c))) c = static_cast<char>(c + 64);
  }

  t::FakeConsole console;
  con::Screen& screen = console.screen();
  // Every row marked, so a write anywhere else shows.
  con::set_colour(3, 2);
  for (int r = 1; r <= con::kRows; ++r) {
    con::move_cursor(r, 1);
    con::put_text(std::string(con::kColumns, static_cast<char>('A' + r)));
  }
  const con::Page before = screen.page();

  con::move_cursor(row, 1);
  con::set_colour(foreground, background);
  blv::widgets::put_coloured_line(text);

  const Walk expected = walk(text);
  for (int r = 1; r <= con::kRows; ++r) {
    for (int c = 1; c <= con::kColumns; ++c) {
      const con::Cell& got = screen.cell(r, c);
      const con::Cell& want =
          r == row ? expected.row[static_cast<std::size_t>(c - 1)]
                   : before[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      if (!(got == want)) {
        t::fail("text " + t::escaped(text) + " on row " + std::to_string(row) + ": got " +
                cell_text(r, c, got) + ", expected " + cell_text(r, c, want));
      }
    }
  }
  t::check(screen.colour() == expected.colour, "colour in force after " + t::escaped(text));
  t::check(screen.shown_row() == row, "cursor left its row after " + t::escaped(text));
  const bool full = expected.written == con::kColumns;
  t::check(screen.row_full() == full &&
               screen.shown_column() == (full ? con::kColumns : expected.written + 1),
           "cursor not behind the last character after " + t::escaped(text));
  return 0;
}
