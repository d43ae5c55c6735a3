#pragma once
// The file-selection screen: lists the directory, asks which file to view,
// offers the entries that begin with what was typed when nothing matches, and
// loops until an empty answer.

#include <string_view>

#include "shell/startup.hpp"

namespace blv::shell {

// Returns when the user gives an empty answer (Esc, or Enter on an empty field).
void select_file_loop(const Settings& settings);

// True when name, as a pattern, matches at least one entry; sounds the falling
// two-tone warning when it matches none and sounds are on. Silent and false
// for the empty name. The directory search is finished on return.
[[nodiscard]] bool file_exists(std::string_view name, const Settings& settings);

}  // namespace blv::shell
