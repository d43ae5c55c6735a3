#pragma once
// A log that grows while it is viewed: the keys that reach for the end of the
// file, and the search, first extend a complete index over the lines written
// since, without a box, as fast as the load reads.

#include "viewer/view_state.hpp"

namespace blv::viewer {

// Extends state.index over what the file holds past the indexed end (nothing
// when the load was stopped, or the file has not grown). Esc stops it, as it
// stops the load: the lines read are kept and the index grows no more. Other
// keys pressed meanwhile stay queued for the display, in order.
void grow_index(ViewState& state);

}  // namespace blv::viewer
