#pragma once
// The one-line text editor of the prompts: it edits text in place in a field
// that starts at the cursor, max_length columns wide, and returns on Enter (when
// the text is at least min_length long) or on Esc (with the empty text).

#include <string>
#include <string_view>

namespace blv::widgets {

// upper_case non-zero keeps the text in capitals; justify 1 pads with blanks on
// the right to max_length, 2 on the left; mask 1 shows character 254 per
// character and disables Left, Right, Home, End and Delete; insert_mode 1
// inserts (thin cursor), 0 overwrites (block cursor), toggled by Insert and
// written back; show_cursor 1 shows the cursor and enables Left, Right, Home,
// End and Insert, anything else hides it and is written back as 0; the first
// character of fill fills the field beyond the text. Returns with the cursor
// hidden, thin, on the field's row at the final edit column.
void input_field(std::string& text, int min_length, int max_length, std::string_view allowed,
                 int upper_case, int justify, int mask, int& insert_mode, int& show_cursor,
                 std::string_view fill);

}  // namespace blv::widgets
