#pragma once
// The two screens that leave the file display for a moment: the help box,
// up until a key is pressed, and the escape to the command interpreter. The
// caller redraws the view afterwards.

namespace blv::viewer {

// The help box over the display, with the pause indicator; the closing key is used up.
void show_help();
// Saves the screen on page 3, runs the command interpreter on a cleared
// screen, and copies the screen back.
void shell_escape();

}  // namespace blv::viewer
