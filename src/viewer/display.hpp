#pragma once
// The file display: 24 rows of the file from the top line under the status
// bar, and the keys that move it or lead to the search, help and shell screens.

#include "viewer/view_state.hpp"

namespace blv::viewer {

// Draws the status bar and rows 1 to 24 from state.top_line and state.column.
void redraw_view(const ViewState& state);

// Waits for keys until one needs the view drawn again (or Esc, which sets
// state.finished); keys that would change nothing draw nothing.
void handle_key(ViewState& state);

// Alternates redraw_view and handle_key until Esc.
void run_view(ViewState& state);

}  // namespace blv::viewer
