// Growing the index from the viewer. The extension reads the file's new part
// in blocks and looks at the keyboard between them, so a long one (a large
// write, or a file of the kernel's that says it is empty) still answers Esc
// at once; it draws nothing, since most extensions take a few milliseconds.

#include "viewer/growth.hpp"

#include "console/console.hpp"

namespace blv::viewer {

void grow_index(ViewState& state) {
  if (!state.index.complete() || !state.source->can_grow()) return;
  state.index.extend(*state.source,
                     [](std::int64_t) { return !console::take_waiting_key(console::keys::kEsc); });
}

}  // namespace blv::viewer
