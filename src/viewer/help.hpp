#pragma once
// The help box over the file display, up until a key is pressed. The caller
// redraws the view afterwards.

namespace blv::viewer {

// The help box over the display, with the pause indicator; the closing key is used up.
void show_help();
}  // namespace blv::viewer
