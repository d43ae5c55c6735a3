// The inline colour codes of log lines: a backquote and two capital hex digits,
// the attribute byte of a PC text screen (blink and background, then the
// foreground). Anything that is not a whole code is shown as it stands.

#include "widgets/coloured_line.hpp"

#include <optional>

#include "console/console.hpp"

namespace blv::widgets {
namespace {

namespace con = blv::console;

constexpr char kCodeStart = '`';

// The value of a capital hex digit; lower-case letters are not digits.
[[nodiscard]] std::optional<int> digit_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return std::nullopt;
}

}  // namespace

void put_coloured_line(std::string_view text) {
  const int row = con::cursor_row();
  con::set_colour(7, 0);
  con::put_text(std::string(80, ' '));
  con::move_cursor(row, 1);

  if (text.find(kCodeStart) == std::string_view::npos) {
    con::set_colour(7, 0);
    con::put_text(text);
    return;
  }

  // Characters go out one by one: a text whose control characters (a tab) take
  // more columns than it has characters then wraps at column 80, where a
  // longer write would have been moved to the next row as a whole.
  std::size_t at = 0;
  while (at < text.size()) {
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
    con::put_text(text.substr(at, 1));
    ++at;
  }
}

}  // namespace blv::widgets
