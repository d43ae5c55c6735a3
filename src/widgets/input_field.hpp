#pragma once
// The one-line text editor of the prompts: it edits text in place in a field
// that starts at the cursor, max_length columns wide, and returns on Enter (when
// the text is at least min_length long) or on Esc (with the empty text).

#include <string>
#include <string_view>

#include "console/utf8.hpp"

namespace blv::widgets {

// The field's parameters after the text, in the order of its description;
// insert_mode and show_cursor are written back. The defaults are what both
// prompts pass: no minimum, no padding, no mask, insert mode, a visible
// cursor, blanks beyond the text.
struct FieldParameters {
  int min_length = 0;        // Enter is taken only from a text at least this long
  int max_length = 0;        // the field's width and the text's greatest length
  std::string_view allowed;  // the characters that may be typed
  int upper_case = 0;        // non-zero: letters a to z are kept in capitals
  int justify = 0;           // 1: pad with blanks on the right to max_length, 2: on the left
  int mask = 0;         // 1: show character 254 per character; Left, Right, Home, End, Delete off
  int insert_mode = 1;  // 1 inserts (thin cursor), 0 overwrites (block); Insert toggles it
  int show_cursor =
      1;  // 1: cursor shown, Left, Right, Home, End, Insert on; else hidden, back as 0
  std::string_view fill = " ";  // its first character fills the field beyond the text
  // How the text is read: as UTF-8 it is edited by characters, its widths
  // are cells, and a printed character of any script can be typed as well.
  console::Reading reading = console::Reading::kCp437;
};

// Edits text with the parameters p. Returns with the cursor hidden, thin, on
// the field's row at the final edit column.
void input_field(std::string& text, FieldParameters& p);

}  // namespace blv::widgets
