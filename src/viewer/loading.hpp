#pragma once
// The loading box: the file's name, a percentage and a 50-cell bar, drawn
// while the line index is built; Esc stops the indexing early.

#include <cstdint>
#include <string_view>

#include "console/utf8.hpp"
#include "viewer/byte_source.hpp"
#include "viewer/line_index.hpp"

namespace blv::viewer {

// next_position (the 1-based position of the next line to read) x 100 /
// length, rounded half to even, kept in 0..100 (past the last line the next
// position is one past the end, and the file may grow or shrink while it is
// indexed). A length of 0 or less gives 100.
[[nodiscard]] int percent_read(std::int64_t next_position, std::int64_t length);
// The number of full blocks for a percentage: percent / 2 rounded half to even.
[[nodiscard]] int bar_length(int percent);

// Draws the loading box for name (read as reading says) and indexes the text
// behind it. Returns the lines indexed until the end of the file or an Esc;
// the box stays drawn.
[[nodiscard]] LineIndex load_index(const ByteSource& source, std::string_view name,
                                   IndexOptions options = {},
                                   console::Reading reading = console::Reading::kCp437);

}  // namespace blv::viewer
