#pragma once
// Inline colour codes: a backquote followed by two capital hexadecimal digits,
// background (8 to F: blinking text on background 0 to 7) then foreground.
// This is the one place that gives the codes a meaning.

#include <string_view>

#include "console/utf8.hpp"

namespace blv::widgets {

// Writes one screen row from column 1 (where the caller put the cursor): the
// row is first cleared to 7 on 0, then the text is written with its codes
// turned into colours. Every other character is written as its glyph, except
// the tab, which moves on to the next tab stop; the row ends at column 80.
// The colour of the last code stays in force (7 on 0 when there was none); the
// cursor stays behind the last character written. The text is read as reading
// says; a wide character that would reach past column 80 is a blank there.
void put_coloured_line(std::string_view text, console::Reading reading = console::Reading::kCp437);

}  // namespace blv::widgets
