#pragma once
// The program's entry: the shared settings, the command-line switches, the
// version listing, the file-selection screen and the end.

#include <span>
#include <string>

namespace blv::shell {

// The values that start-up sets and the rest of the program reads.
struct Settings {
  std::string version_text = "1.01   ";  // always 7 characters
  int sound_on = 1;                      // 0 after a sound switch
};

// The version listing, as plain standard output.
void show_version(const Settings& settings);

// The whole program: returns its exit status. Error stops are reported here,
// after the terminal has been given back.
[[nodiscard]] int run(std::span<const char* const> arguments);

}  // namespace blv::shell
