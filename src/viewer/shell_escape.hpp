#pragma once
// The escape to the command interpreter from the file display: the screen is
// kept while the interpreter runs and given back as it was. The caller
// redraws the view afterwards.

namespace blv::viewer {

// Saves the screen on page 3, runs the command interpreter on a cleared
// screen, and copies the screen back.
void shell_escape();

}  // namespace blv::viewer
