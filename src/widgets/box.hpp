#pragma once
// Framed boxes and centred text for the pop-up screens. Both draw in the colour
// in force and do not check their arguments; their callers keep the limits.

#include <string_view>

#include "console/utf8.hpp"

namespace blv::widgets {

// A frame of double top and bottom edges and single sides (code page 437 213,
// 184, 212, 190, 205, 179) with a blank interior. With shadow 1, shadow_char
// cells in 8 on 0 down column right + 1 (rows top + 1 to bottom + 1) and along
// row bottom + 1 (columns left + 1 to right); the colour 8 on 0 stays in force
// and the cursor ends at column 1 of row bottom + 2. Without a shadow the
// cursor ends at column right of the last row written.
void draw_box(int left, int right, int top, int bottom, int shadow, int shadow_char);

// Writes text (at most 79 cells) from column 40 - cells / 2 on row (the
// current row when row <= 0), every character as its glyph, read as reading
// says, ending with a new line.
void centre_text(int row, std::string_view text,
                 console::Reading reading = console::Reading::kCp437);

}  // namespace blv::widgets
