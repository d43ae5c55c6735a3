#pragma once
// The file-selection screen: lists the directory, asks which file to view,
// offers the entries that begin with what was typed when nothing matches, and
// loops until an empty answer.

#include <string_view>

#include "shell/startup.hpp"

namespace blv::shell {

// Returns when the user gives an empty answer (Esc, or Enter on an empty field).
void select_file_loop(const Settings& settings);

// True when name stands for files: it is the name of a file (taken as it
// stands), or a pattern with '*' or '?' that matches at least one. Otherwise
// false, with the falling two-tone warning when sounds are on; a name that
// ends in a separator names a directory and is never a file. Silent and false
// for the empty name.
[[nodiscard]] bool file_exists(std::string_view name, const Settings& settings);

}  // namespace blv::shell
