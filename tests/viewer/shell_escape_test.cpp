// The escape to the command interpreter from the display: the screen is
// cleared for the interpreter and given back as it was, the view unmoved.

#include "viewer/shell_escape.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "console/console.hpp"
#include "view_screens_fixture.hpp"
#include "viewer/display.hpp"

namespace blv::viewer {
namespace {

using console::Colour;
using ShellEscapeTest = testing::ViewScreensTest;

TEST_F(ShellEscapeTest, SavesAndRestoresTheScreen) {
  ::unsetenv("COMSPEC");
  ::setenv("SHELL", "/bin/true", 1);
  ViewState& state = view(testing::digit_lines());
  state.top_line = 3;
  state.column = 7;
  redraw_view(state);
  const console::Page before = fake.screen().page();
  bool cleared = false;
  fake.backend.while_suspended = [&] {
    cleared = true;
    for (const auto& screen_row : fake.screen().page()) {
      for (const console::Cell& cell : screen_row) {
        cleared = cleared && cell == console::Cell{' ', Colour{7, false, 0}};
      }
    }
  };
  fake.backend.push_key(console::keys::kAltJ);
  handle_key(state);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(fake.backend.suspends, 1);
  EXPECT_EQ(fake.backend.resumes, 1);
  EXPECT_FALSE(state.finished);
  EXPECT_EQ(state.top_line, 3);
  EXPECT_EQ(state.column, 7);
  EXPECT_TRUE(fake.screen().page() == before);
  redraw_view(state);
  EXPECT_TRUE(fake.screen().page() == before);
}

}  // namespace
}  // namespace blv::viewer
