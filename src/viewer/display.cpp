// The file display and its keys. A redraw reads on from the top line's start
// through a LineCursor, which reads only the characters each row shows, so
// the rows past the indexed lines still show the rest of the file and the
// rows past its end are blank. The keys keep the top line within the indexed
// lines (at 1 while there are none) and the column within 1 to 80; a key that
// would change nothing goes back to waiting without drawing.

#include "viewer/display.hpp"

#include <algorithm>
#include <string>

#include "console/console.hpp"
#include "viewer/damage_notice.hpp"
#include "viewer/growth.hpp"
#include "viewer/help.hpp"
#include "viewer/line_cursor.hpp"
#include "viewer/search_screen.hpp"
#include "viewer/shell_escape.hpp"
#include "widgets/coloured_line.hpp"

namespace blv::viewer {
namespace {

constexpr std::int64_t kPageStep = 23;
constexpr console::ColumnCount kLastColumn = 80;
constexpr console::ColumnCount kWindowWidth = 80;
constexpr int kStatusRow = 25;
constexpr char kFormFeed = '\f';

void draw_status_bar(const ViewState& state) {
  console::set_colour(15, 5);
  console::move_cursor(kStatusRow, 1);
  console::put_text(std::string(console::kColumns, ' '));
  console::move_cursor(kStatusRow, 2);
  console::put_text("F1 = Help");
  console::move_cursor(kStatusRow, 45);
  console::put_text("Line:");
  console::put_number(state.top_line);
  console::put_text(" Col:");
  console::put_number(state.column.value());
}

// The next line's window, blank-padded to the full width ("" past the end).
std::string next_window(LineCursor& cursor, console::ColumnCount column, console::Reading reading) {
  std::string window =
      cursor.at_end() ? std::string() : cursor.read_window(column, kWindowWidth, reading);
  const console::ColumnCount blanks = kWindowWidth - console::text_cells(window, reading);
  window.append(static_cast<std::size_t>(std::max<std::int64_t>(blanks.value(), 0)), ' ');
  return window;
}

// Acts on one key; true when the view must be drawn again (or the viewing ends).
bool act_on_key(ViewState& state, console::Key key) {
  namespace keys = console::keys;
  std::int64_t& top = state.top_line;
  // The keys that reach for the end see the lines written since the load.
  const bool reaches_end = key == keys::kPageDown || key == keys::kEnter ||
                           key == console::Key(' ') || key == keys::kEnd ||
                           (key == keys::kDown && top >= state.index.line_count());
  if (reaches_end) grow_index(state);
  const std::int64_t line_count = state.index.line_count();
  switch (key.id()) {
    case keys::kEsc.id():
      state.finished = true;
      return true;
    case keys::kUp.id():
      if (top <= 1) return false;
      --top;
      return true;
    case keys::kDown.id():
      if (top + 1 > line_count) return false;
      ++top;
      return true;
    case keys::kRight.id():
      if (state.column >= kLastColumn) return false;
      ++state.column;
      return true;
    case keys::kLeft.id():
      if (state.column <= 1) return false;
      --state.column;
      return true;
    case keys::kPageUp.id():
      top = std::max<std::int64_t>(top - kPageStep, 1);
      return true;
    case keys::kPageDown.id():
    case keys::kEnter.id():
    case ' ':
      top += kPageStep;
      if (top > line_count) top = std::max<std::int64_t>(line_count - kPageStep, 1);
      return true;
    case keys::kHome.id():
      top = 1;
      return true;
    case keys::kEnd.id():
      top = std::max<std::int64_t>(line_count - kPageStep, 1);
      return true;
    case 'S':
    case 's':
      search_prompt(state);
      return true;
    case 'N':
    case 'n':
      search_next(state);
      return true;
    case keys::kF1.id():
    case '?':
      show_help();
      return true;
    case keys::kAltJ.id():
      shell_escape();
      return true;
    default:
      return false;
  }
}

}  // namespace

void redraw_view(const ViewState& state) {
  LineCursor cursor(*state.source, state.index, state.top_line, &state.zero_runs);
  draw_status_bar(state);
  console::set_colour(7, 0);
  for (int row = 1; row <= console::kTextRows; ++row) {
    const console::Reading reading = state.options.reading;
    std::string window = next_window(cursor, state.column, reading);
    // A line whose visible part holds a form feed is passed over, once a row.
    if (window.find(kFormFeed) != std::string::npos && !cursor.at_end()) {
      window = next_window(cursor, state.column, reading);
    }
    console::move_cursor(row, 1, 0);
    widgets::put_coloured_line(window, reading);
  }
}

void handle_key(ViewState& state) {
  while (!act_on_key(state, console::wait_key())) {
  }
}

void run_view(ViewState& state) {
  while (!state.finished) {
    redraw_view(state);
    // Told over the first view of the text it concerns, then drawn again.
    if (tell_damage(state)) continue;
    handle_key(state);
  }
}

}  // namespace blv::viewer
