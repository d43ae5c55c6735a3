#pragma once
// The choices of the command line that change how the viewer reads or shows
// a file's text. The start-up fills them in from the switches; the viewer
// keeps them for as long as one file is viewed, where every screen of the
// viewing can read them.

namespace blv::viewer {

struct ViewOptions {};

}  // namespace blv::viewer
