// The file-selection screen: each pass clears the screen, lists the current
// directory in print zones, draws the title bar and the exit hint, and asks
// for a file name. A name of a file is viewed; a pattern that matches files
// offers them one by one; a name that stands for no file (a directory, given
// with its final '/', among them) sounds the warning and offers, one by one,
// the entries that begin with it; an empty answer ends the loop. Typed names
// are Linux names: no character that the field takes ends the program.
//
// File names are written as glyphs: a name may hold any byte but '/' and 0,
// and a form feed or a cursor move in one must not act on the screen.
//
// The field text lives for the whole loop, so each pass starts with the name
// of the pass before. The field on the screen is 12 columns wide, but a name
// accepted from the offers can be longer (Linux names are not cut to 8 + 3):
// the field then shows and edits the characters of its first 12 columns, and
// Enter on them unchanged keeps the whole name.

#include "shell/select_file.hpp"

#include <cstddef>
#include <string>

#include "console/console.hpp"
#include "console/directory.hpp"
#include "viewer/viewer.hpp"
#include "widgets/input_field.hpp"

namespace blv::shell {
namespace {

constexpr int kFieldWidth = 12;
constexpr int kExitHintRow = 25;
constexpr int kExitHintColumn = 62;
constexpr double kWarningTicks = 0.5;

// 20 blanks and a 30-character ownership notice: row 1, columns 30 to 79.
constexpr std::string_view kTitleCredit = "                    (C) 1994 Brimwick Software Co.";
static_assert(kTitleCredit.size() == 50);

// The printable characters 32 to 126 except the double quote.
[[nodiscard]] std::string allowed_characters() {
  std::string allowed;
  for (char c = ' '; c <= '~'; ++c) {
    if (c != '"') allowed += c;
  }
  return allowed;
}

[[nodiscard]] std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The directory part of a typed name, up to and including its last separator
// ("" when it names none). The directory search returns bare entry names, so
// an offer is opened under this part, in the directory that was searched.
[[nodiscard]] std::string_view directory_part(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
}

// The pattern of every name that begins with name; for a name that ends in a
// separator, of every file of that directory. After a name that ends in a dot
// the star is doubled: "LOG.**" matches what "LOG.*" would, but a trailing
// ".*" also matches names without a dot, such as LOG.
[[nodiscard]] std::string beginning_with(const std::string& name) {
  return name + (name.ends_with('.') ? "**" : "*");
}

void new_line() {
  console::put_text("", console::Ending::kNewLine);
}

// The names of the directory in 14-column zones from row 3, or the bell for a
// directory without plain files.
void draw_listing(console::Reading reading) {
  if (console::first_match("*.*").empty()) {
    console::beep();
    return;
  }
  for (std::string name = console::first_match("*.*"); !name.empty();
       name = console::next_match()) {
    console::put_glyphs(name, console::Ending::kZone, reading);
  }
}

void draw_title_bar(const Settings& settings) {
  console::move_cursor(1, 1);
  console::put_text(std::string(console::kColumns, ' '), console::Ending::kNewLine);
  console::move_cursor(1, 1);
  console::put_text(" Brimwick Log Viewer v");
  console::put_text(settings.version_text);
  console::put_text(kTitleCredit, console::Ending::kNewLine);
}

void draw_exit_hint() {
  console::move_cursor(kExitHintRow, kExitHintColumn);
  console::set_colour(14, 0);
  console::put_text("Press Esc to exit.");
}

// Edits the field text in the 12-column field at the cursor; "" on Esc.
void edit_field_text(std::string& field_text, console::Reading reading) {
  const std::string allowed = allowed_characters();
  const std::string shown(console::first_cells(field_text, kFieldWidth, reading));
  std::string edited = shown;
  widgets::FieldParameters field{
      .max_length = kFieldWidth, .allowed = allowed, .upper_case = 1, .reading = reading};
  widgets::input_field(edited, field);
  const bool kept_long_name = field_text.size() > shown.size() && edited == shown;
  if (!kept_long_name) field_text = edited;
}

// Offers, one per line, the entries that the pattern matches, until one is
// accepted with Y, y or Enter (and viewed) or none is left.
void make_offers(std::string& field_text, const std::string& pattern, const Settings& settings) {
  new_line();
  new_line();
  const std::string directory(directory_part(pattern));
  bool accepted = false;
  for (std::string offer = console::first_match(pattern); !offer.empty() && !accepted;
       offer = console::next_match()) {
    const std::string offered = directory + offer;
    console::put_text("Do you mean : ");
    console::put_glyphs(offered, console::Ending::kNone, settings.viewing.reading);
    console::put_text("  (Y/n)", console::Ending::kNewLine);
    const console::Key key = console::wait_key();
    if (key == console::Key('Y') || key == console::Key('y') || key == console::keys::kEnter) {
      field_text = offered;
      viewer::view_file(offered, settings.viewing);
      accepted = true;
    }
  }
}

}  // namespace

void select_file_loop(const Settings& settings) {
  std::string field_text;
  bool done = false;
  while (!done) {
    console::set_colour(7, 0);
    console::clear_screen();
    new_line();
    new_line();
    draw_listing(settings.viewing.reading);
    console::set_colour(15, 1);
    const int saved_row = console::cursor_row();
    draw_title_bar(settings);
    draw_exit_hint();

    console::move_cursor(saved_row, 1);
    console::set_colour(7, 0);
    new_line();
    new_line();
    console::put_text("View Which File: ");
    console::set_colour(15, 1);
    edit_field_text(field_text, settings.viewing.reading);
    console::set_colour(7, 0);

    const std::string name = trimmed(field_text);
    if (file_exists(name, settings)) {
      // A pattern stands for its matches, which are offered one by one; a
      // name equal to an entry is that entry, even one named like a pattern.
      if (console::names_file(name)) {
        viewer::view_file(name, settings.viewing);
      } else {
        make_offers(field_text, name, settings);
      }
    } else if (!field_text.empty()) {
      make_offers(field_text, beginning_with(name), settings);
    } else {
      done = true;
    }
  }
}

bool file_exists(std::string_view name, const Settings& settings) {
  if (name.empty()) return false;
  if (console::names_file(name)) return true;
  if (console::has_wildcards(name) && !console::first_match(name).empty()) return true;
  if (settings.sound_on == 1) {
    console::tone(300, kWarningTicks);
    console::tone(200, kWarningTicks);
  }
  return false;
}

}  // namespace blv::shell
