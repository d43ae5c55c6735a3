#pragma once
// The search screens on row 1: the S prompt for a text and for letter case,
// and N, which repeats the last search from the line after the top line. The
// line found becomes the top line; the caller redraws the view afterwards.

#include <string_view>

#include "console/utf8.hpp"
#include "viewer/view_state.hpp"

namespace blv::viewer {

// S: asks for the text and the case answer, then searches from the top line.
void search_prompt(ViewState& state);
// A message on row 1, in 15 on 5, for 1.5 seconds, as the not-found message
// stands, read as reading says; the caller redraws the view afterwards.
void show_on_row_one(std::string_view message, console::Reading reading = console::Reading::kCp437);
// N: searches again with the last text and case answer, from top_line + 1.
void search_next(ViewState& state);

}  // namespace blv::viewer
