#pragma once
// The choices of the command line that change how the viewer reads or shows
// a file's text. The start-up fills them in from the switches; the viewer
// keeps them for as long as one file is viewed, where every screen of the
// viewing can read them.

#include "console/utf8.hpp"

namespace blv::viewer {

struct ViewOptions {
  // How a line's text and the file's name become cells: code page 437 glyphs
  // unless the command line asks for UTF-8.
  console::Reading reading = console::Reading::kCp437;
};

}  // namespace blv::viewer
