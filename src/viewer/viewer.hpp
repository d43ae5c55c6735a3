#pragma once
// The viewer of one file: opens it, indexes it behind the loading box, shows it
// 24 lines at a time over the status bar until Esc, and closes it.

#include <string_view>

#include "viewer/view_options.hpp"

namespace blv::viewer {

// Views the file name (as the selection screen passes it), as options say,
// and returns when the user leaves with Esc. A file that cannot be opened is
// an error stop.
void view_file(std::string_view name, const ViewOptions& options);

}  // namespace blv::viewer
