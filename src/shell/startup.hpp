#pragma once
// The program's entry: the shared settings, the command-line switches, the
// version listing, the file-selection screen and the end.

#include <span>
#include <string>
#include <string_view>

#include "viewer/view_options.hpp"

namespace blv::shell {

// The values that start-up sets and the rest of the program reads.
struct Settings {
  std::string version_text = "1.01   ";  // always 7 characters
  int sound_on = 1;                      // 0 after a sound switch
  viewer::ViewOptions viewing;           // how the viewer reads and shows a file
};

// What the command tail asks for: the settings, and whether to show the
// version listing instead of the file-selection screen.
struct Startup {
  Settings settings;
  bool show_version = false;
};

// Reads the switches of an upper-cased command tail: "/VER" or "-VER" anywhere
// (also inside a longer word) asks for the version listing and wins over
// "/NOSOUND" and "-NOSOUND", which switch sounds off, and over "/UTF8" and
// "-UTF8", which read the files' text and names as UTF-8. Anything else is
// ignored.
[[nodiscard]] Startup read_switches(std::string_view tail);

// The version listing: an empty line, the title with the version, six credit
// lines, each ending with a new line.
[[nodiscard]] std::string version_listing(const Settings& settings);

// The version listing, as plain standard output.
void show_version(const Settings& settings);

// The whole program: returns its exit status. Error stops are reported here,
// after the terminal has been given back.
[[nodiscard]] int run(std::span<const char* const> arguments);

}  // namespace blv::shell
