// The help box. It draws over the display and leaves the redraw of the file
// lines to the viewer.

#include "viewer/help.hpp"

#include <array>
#include <string_view>

#include "console/console.hpp"
#include "widgets/box.hpp"
#include "widgets/timing.hpp"

namespace blv::viewer {
namespace {

// Paints a fixed panel in one pass, the frame first and the titles and key lines over it, then
// hands over to the pause indicator.
constexpr int kHelpColumn = 17;
constexpr int kFirstHelpRow = 9;

// Eleven entries starting at row 9 end on row 19, just above the 20 passed to draw_box, so another
// entry needs a larger box as well as a larger array size.
constexpr std::array<std::string_view, 11> kHelpLines = {
    "Up Arrow    - Scroll up through the list",
    "Down Arrow  - Scroll down through the list",
    "Left Arrow  - Scroll left through the list",
    "Right Arrow - Scroll right through the list",
    "Page Up     - Page up through the list",
    "Page Down   - Page down through the list",
    "Home        - Jump to top of list",
    "End         - Jump to end of list",
    "S           - Search list for string",
    "N           - Search for next match",
    "Escape      - Quit to main menu",
};

}  // namespace

void show_help() {
  console::set_colour(13, 5);
  widgets::draw_box(15, 65, 6, 20, 0, 0);
  // Changed only after the box is drawn, so the frame keeps 13 while the text gets 15.
  console::set_colour(15, 5);
  widgets::centre_text(6, " Help ");
  widgets::centre_text(0, "Avialible command keys are;");
  int row = kFirstHelpRow;
  for (const std::string_view line : kHelpLines) {
    console::move_cursor(row++, kHelpColumn);
    console::put_text(line);
  }
  widgets::pause_indicator();
}

}  // namespace blv::viewer
