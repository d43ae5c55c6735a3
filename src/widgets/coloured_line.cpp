// The inline colour codes of log lines: a backquote and two capital hex digits,
// the attribute byte of a PC text screen (blink and background, then the
// foreground). Anything that is not a whole code is shown as it stands: as
// its glyph, whatever its code, except the tab.

#include "widgets/coloured_line.hpp"

#include <optional>

#include "console/console.hpp"

namespace blv::widgets {
namespace {

namespace con = blv::console;

constexpr char kCodeStart = '`';
constexpr char kTab = '\t';

// The value of a capital hex digit; lower-case letters are not digits.
[[nodiscard]] std::optional<int> digit_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return std::nullopt;
}

}  // namespace

void put_coloured_line(std::string_view text, con::Reading reading) {
  const int row = con::cursor_row();
  con::set_colour(7, 0);
  con::put_text(std::string(80, ' '));
  con::move_cursor(row, 1);

  if (text.find(kCodeStart) == std::string_view::npos) con::set_colour(7, 0);

  // Characters go out one by one, and the row ends at column 80: a line whose
  // tabs take more columns than it has characters would otherwise run on into
  // the next row, and on row 24 scroll the whole display up.
  std::size_t at = 0;
  while (at < text.size() && !con::screen().row_full()) {
    if (text[at] == kCodeStart && at + 2 < text.size()) {
      const std::optional<int> high = digit_value(text[at + 1]);
      const std::optional<int> low = high ? digit_value(text[at + 2]) : std::nullopt;
      if (high && low) {
        const bool blink = *high >= 8;
        con::set_colour(*low + (blink ? 16 : 0), *high % 8);
        at += 3;
        continue;
      }
    }
    // The line is data: only its tab keeps acting (moving on to the next tab
    // stop); a bell, form feed or cursor move is shown as its glyph, so that
    // no line can ring, wipe the screen or write over the rows around it.
    if (text[at] == kTab) {
      con::put_text(text.substr(at, 1));
      ++at;
      continue;
    }
    const con::TextCharacter character = con::next_character(text.substr(at), reading);
    const auto size = static_cast<std::size_t>(character.size.value());
    if (character.cells == 2 && con::cursor_column() == con::kColumns) {
      con::put_glyphs(" ");
    } else {
      con::put_glyphs(text.substr(at, size), con::Ending::kNone, reading);
    }
    at += size;
  }
}

}  // namespace blv::widgets
