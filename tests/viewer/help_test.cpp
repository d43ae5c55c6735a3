// The help box over the display, and the key that closes it.

#include "viewer/help.hpp"

#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "view_screens_fixture.hpp"
#include "viewer/display.hpp"

namespace blv::viewer {
namespace {

using console::Colour;

// Rows and columns count from 1 on a screen of 80 by 25. The digits under the box tell the rows
// apart: row 4 is all 4s and row 10 all 0s.
class HelpTest : public testing::ViewScreensTest {
 protected:
  // Both ends are included and each row ends in a line feed, so rows 4 to 24 give 21 lines.
  std::string rows(int first, int last) {
    std::string text;
    for (int r = first; r <= last; ++r) text += fake.screen().row_text(r) + "\n";
    return text;
  }
  Colour colour_at(int r, int c) { return fake.screen().cell(r, c).colour; }
};

TEST_F(HelpTest, HelpBoxOverTheDisplay) {
  ViewState& state = view(testing::digit_lines());
  redraw_view(state);
  // Kept from before the help opens, to show afterwards that the box leaves the bottom row alone.
  const std::string status = fake.screen().row_text(25);
  // The key has to wait in the queue already, because show_help returns only after taking one and
  // nothing else runs here to press it.
  fake.backend.push_key(console::Key('x'));
  show_help();
  EXPECT_EQ(fake.backend.keys_left(), 0U);
  // The box is still on the screen after show_help returns; taking it away is left to the next
  // redraw. The line feed in front matches the one that opens the raw string.
  EXPECT_EQ("\n" + rows(4, 24), R"(
44444444444444444444444444444444444444444444444444444444444444444444444444444444
55555555555555555555555555555555555555555555555555555555555555555555555555555555
66666666666666╒═════════════════════ Help ══════════════════════╕666666666666666
77777777777777│           Avialible command keys are;           │777777777777777
88888888888888│                                                 │888888888888888
99999999999999│ Up Arrow    - Scroll up through the list        │999999999999999
00000000000000│ Down Arrow  - Scroll down through the list      │000000000000000
11111111111111│ Left Arrow  - Scroll left through the list      │111111111111111
22222222222222│ Right Arrow - Scroll right through the list     │222222222222222
33333333333333│ Page Up     - Page up through the list          │333333333333333
44444444444444│ Page Down   - Page down through the list        │444444444444444
55555555555555│ Home        - Jump to top of list               │555555555555555
66666666666666│ End         - Jump to end of list               │666666666666666
77777777777777│ S           - Search list for string            │777777777777777
88888888888888│ N           - Search for next match             │888888888888888
99999999999999│ Escape      - Quit to main menu                 │999999999999999
00000000000000╘═════════════════════════════════════════════════╛000000000000000
11111111111111111111111111111111111111111111111111111111111111111111111111111111
22222222222222222222222222222222222222222222222222222222222222222222222222222222
3333333333333333333333333333333333 / Pause \ 33333333333333333333333333333333333
44444444444444444444444444444444444444444444444444444444444444444444444444444444
)");
  EXPECT_EQ(fake.screen().row_text(25), status);
  // The box spans columns 15 to 65 and rows 6 to 20. Frame and blank inside have 13 where letters
  // have 15, and the last figure is 5 within the box and 0 in the digits beside it, as at column
  // 14.
  EXPECT_EQ((colour_at(6, 15)), (Colour{13, false, 5}));
  EXPECT_EQ((colour_at(6, 36)), (Colour{13, false, 5}));
  EXPECT_EQ((colour_at(6, 38)), (Colour{15, false, 5}));
  EXPECT_EQ((colour_at(8, 40)), (Colour{13, false, 5}));
  EXPECT_EQ((colour_at(7, 27)), (Colour{15, false, 5}));
  EXPECT_EQ((colour_at(9, 17)), (Colour{15, false, 5}));
  EXPECT_EQ((colour_at(20, 65)), (Colour{13, false, 5}));
  EXPECT_EQ((colour_at(23, 38)), (Colour{15, false, 5}));
  EXPECT_EQ((colour_at(23, 36)), (Colour{7, false, 5}));
  EXPECT_EQ((colour_at(23, 34)), (Colour{7, false, 0}));
  EXPECT_EQ((colour_at(6, 14)), (Colour{7, false, 0}));
}

TEST_F(HelpTest, TheClosingKeyIsUsedUp) {
  struct Case {
    std::string_view name;
    console::Key opener;
    console::Key closer;
  };
  // Each closer would do something of its own in the display: Esc quits, S searches, and Up and
  // Down scroll. If it were passed on, the state checked below would change.
  const Case cases[] = {
      {"F1, closed by Esc", console::keys::kF1, testing::kEsc},
      {"?, closed by Esc", console::Key('?'), testing::kEsc},
      {"F1, closed by S", console::keys::kF1, console::Key('S')},
      {"?, closed by Up", console::Key('?'), console::keys::kUp},
      {"F1, closed by Down", console::keys::kF1, console::keys::kDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState& state = view(testing::digit_lines());
    state.top_line = 5;
    redraw_view(state);
    // One call of handle_key has to use up both keys: it takes the opener itself, and the help
    // takes the closer.
    fake.backend.push_keys({c.opener, c.closer});
    handle_key(state);  // returns for the redraw once the help is closed
    EXPECT_FALSE(state.finished);
    EXPECT_EQ(state.top_line, 5);
    EXPECT_EQ(state.search_text, "");
    EXPECT_EQ(fake.backend.keys_left(), 0U);
    std::string title;
    // The title fills columns 37 to 42, spaces included. The redraw at the start of each case has
    // painted over the last box, so a title found here shows that this opener worked.
    for (int column = 37; column <= 42; ++column)
      title += static_cast<char>(fake.screen().cell(6, column).ch);
    EXPECT_EQ(title, " Help ");
  }
}

}  // namespace
}  // namespace blv::viewer
