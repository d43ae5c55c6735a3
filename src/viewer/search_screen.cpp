// The search screens. The prompts and the progress live on row 1, in 15 on
// 5; the scanning itself is the search engine's, which reports the line it
// has reached as it goes. No key is read while a search runs or while its
// not-found message stands, so keys pressed meanwhile wait for the display;
// only the catching up with lines written since the load, before the search,
// looks for Esc (and keeps the other keys for the display).

#include "viewer/search_screen.hpp"

#include <string>

#include "console/ascii.hpp"
#include "console/console.hpp"
#include "viewer/growth.hpp"
#include "viewer/text_search.hpp"
#include "widgets/input_field.hpp"
#include "widgets/timing.hpp"

namespace blv::viewer {
namespace {

constexpr int kFieldWidth = 60;
constexpr int kLineNumberColumn = 16;
constexpr double kNotFoundSeconds = 1.5;

// Leaves row 1 an empty bar in 15 on 5 with the cursor at its start.
void clear_row_one() {
  console::set_colour(15, 5);
  console::move_cursor(1, 1);
  console::put_text(std::string(console::kColumns, ' '), console::Ending::kNewLine);
  console::move_cursor(1, 1);
}

// The printable characters 32 to 126, the double quote included.
std::string printable_characters() {
  std::string allowed;
  for (char c = ' '; c <= '~'; ++c) allowed += c;
  return allowed;
}

// The same key with a to z in capitals.
console::Key upper_cased(console::Key key) {
  if (key.is_extended()) return key;
  return console::Key(console::ascii_upper(key.character()));
}

void show_line_number(std::int64_t line) {
  console::set_colour(15, 5);
  console::move_cursor(1, kLineNumberColumn);
  console::put_number(line, console::Ending::kNewLine);
}

void report_not_found(const ViewState& state) {
  // The text is the user's, in the reading of the file's text.
  show_on_row_one("\"" + state.search_text + "\" not found...", state.options.reading);
}

// Searches from line first on (the first examined line) and leaves the top
// line on the match, or where it was.
void search_from(ViewState& state, std::int64_t first) {
  // Lines written since the load are searched too.
  grow_index(state);
  if (first > state.index.line_count()) {
    report_not_found(state);
    return;
  }
  show_line_number(first);
  const SearchResult result =
      find_text(*state.source, state.index, first, state.search_text,
                state.case_answer == console::Key('N'), [](std::int64_t line) {
                  show_line_number(line);
                  console::paint();
                });
  switch (result.outcome) {
    case SearchOutcome::kFound:
      state.top_line = result.line;
      break;
    case SearchOutcome::kNotFound:
      report_not_found(state);
      break;
    case SearchOutcome::kNoData:
      break;
  }
}

}  // namespace

void show_on_row_one(std::string_view message, console::Reading reading) {
  clear_row_one();
  console::put_glyphs(message, console::Ending::kNewLine, reading);
  widgets::delay(kNotFoundSeconds);
}

void search_prompt(ViewState& state) {
  clear_row_one();
  console::put_text("Search for: ");
  const std::string allowed = printable_characters();
  widgets::FieldParameters field{.max_length = kFieldWidth,
                                 .allowed = allowed,
                                 .upper_case = 0,
                                 .reading = state.options.reading};
  widgets::input_field(state.search_text, field);
  if (state.search_text.empty()) return;

  clear_row_one();
  console::put_text("Case Sensitive (Y/N)");
  state.case_answer = upper_cased(console::wait_key());
  if (state.case_answer == console::Key('N'))
    state.search_text = console::ascii_upper(state.search_text);

  clear_row_one();
  console::put_text("Searching Line ");
  search_from(state, state.top_line);
}

void search_next(ViewState& state) {
  clear_row_one();
  console::put_text("Searching Line ");
  search_from(state, state.top_line + 1);
}

}  // namespace blv::viewer
