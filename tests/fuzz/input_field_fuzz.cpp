// Fuzzes the line input field. Any parameters within its preconditions (the
// text no longer than the field, a fill character, a field that fits on its
// row, texts of characters that show rather than act on the screen) and any
// script of ordinary and extended keys, ended by Esc so that it returns, are
// replayed on a plain model of the editing rules. The field must return after
// exactly the keys the model takes, with the model's text (never longer than
// max_length before padding, made of the starting text and allowed
// characters), mode and cursor flag; it must leave its last image on the
// screen, the cursor hidden on its row at the final edit column, and, on the
// rows that do not scroll under it, nothing changed outside its columns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "fuzz_support.hpp"
#include "support/fake_console.hpp"
#include "widgets/input_field.hpp"

namespace {

namespace t = blv::testing;
namespace con = blv::console;
namespace keys = blv::console::keys;
using con::Key;

constexpr Key kExtendedKeys[] = {keys::kInsert, keys::kLeft,   keys::kRight, keys::kHome,
                                 keys::kEnd,    keys::kDelete, keys::kUp,    keys::kDown,
                                 keys::kF1,     keys::kPageUp, keys::kAltJ,  keys::kF12};

struct Parameters {
  std::string text;
  int min_length;
  int max_length;
  std::string allowed;
  int upper_case;
  int justify;
  int mask;
  int insert_mode;
  int show_cursor;
  std::string fill;
};

bool acts_on_screen(std::uint8_t c) {
  return c == 7 || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || (c >= 28 && c <= 31);
}

void capitals(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The editing rules, key by key.
struct Model {
  std::string text;
  int edit = 1;
  int insert_mode = 1;
  int show_cursor = 1;
  std::size_t keys_taken = 0;

  // Applies one key; true when the field ends.
  bool key(const Parameters& p, Key k) {
    ++keys_taken;
    const bool moves = show_cursor != 0 && p.mask != 1;
    const int length = static_cast<int>(text.size());
    bool done = false;
    if (k == keys::kEsc) {
      text.clear();
      edit = 1;
      done = true;
    } else if (k == keys::kInsert && show_cursor != 0) {
      insert_mode = insert_mode == 1 ? 0 : 1;
    } else if (k == keys::kLeft && moves && edit != 1) {
      --edit;
    } else if (k == keys::kRight && moves && edit <= length) {
      ++edit;
    } else if (k == keys::kBackspace && edit != 1) {
      text.erase(static_cast<std::size_t>(edit - 2), 1);
      --edit;
    } else if (k == keys::kDelete && p.mask != 1 && edit <= length) {
      text.erase(static_cast<std::size_t>(edit - 1), 1);
    } else if (k == keys::kEnter) {
      done = length >= p.min_length;
    } else if (k == keys::kHome && moves) {
      edit = 1;
    } else if (k == keys::kEnd && moves) {
      edit = length + 1;
    } else if (!k.is_extended() && p.allowed.find(k.character()) != std::string::npos) {
      type(p, k.character());
    }
    if (p.upper_case != 0) capitals(text);
    return done;
  }

  void type(const Parameters& p, char c) {
    const int length = static_cast<int>(text.size());
    if (insert_mode != 0) {
      if (length >= p.max_length) return;
      text.insert(static_cast<std::size_t>(edit - 1), 1, c);
    } else {
      if (edit - 1 == p.max_length) return;
      if (edit > length) {
        text.push_back(c);
      } else {
        text[static_cast<std::size_t>(edit - 1)] = c;
      }
    }
    ++edit;
  }
};

std::string describe(const Parameters& p, int row, int column, const std::vector<Key>& keys) {
  std::string out = "field at " + std::to_string(row) + "," + std::to_string(column) + " text " +
                    t::escaped(p.text) + " min " + std::to_string(p.min_length) + " max " +
                    std::to_string(p.max_length) + " allowed " + t::escaped(p.allowed) + " upper " +
                    std::to_string(p.upper_case) + " justify " + std::to_string(p.justify) +
                    " mask " + std::to_string(p.mask) + " insert " + std::to_string(p.insert_mode) +
                    " show " + std::to_string(p.show_cursor) + " fill " + t::escaped(p.fill) +
                    " keys";
  for (const Key key : keys) {
    out += key.is_extended() ? " ext" + std::to_string(key.code())
                             : " " + t::escaped(std::string(1, key.character()));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  Parameters p;
  p.max_length = input.number(0, con::kColumns);
  const int row = input.number(1, con::kRows);
  const int column = input.number(1, std::min(con::kColumns, con::kColumns + 1 - p.max_length));
  p.min_length = input.number(0, p.max_length + 1);
  p.upper_case = input.number(0, 2);
  p.justify = input.number(0, 3);
  p.mask = input.number(0, 2);
  p.insert_mode = input.number(-1, 2);
  p.show_cursor = input.number(-1, 2);
  p.fill = input.text(static_cast<std::size_t>(input.number(1, 3)));
  if (p.fill.empty()) p.fill = "_";
  p.text = input.text(input.count(p.max_length));
  p.allowed = input.text(input.count(24));
  std::erase(p.allowed, '\0');
  // The callers' texts are made of characters that show; one that acts on the
  // screen (a bell, a tab, a line end) would move the image under the field.
  for (std::string* chars : {&p.text, &p.allowed, &p.fill}) {
    for (char& c : *chars) {
      if (acts_on_screen(static_cast<std::uint8_t>(c))) c = static_cast<char>(c + 64);
    }
  }
  const int foreground = input.number(0, 31);
  const int background = input.number(0, 7);

  std::vector<Key> keys;
  while (!input.empty() && keys.size() < 200) {
    const std::uint8_t choice = input.byte();
    if (choice < 24) {
      keys.push_back(kExtendedKeys[choice % std::size(kExtendedKeys)]);
    } else if (choice < 28) {
      keys.push_back(keys::kBackspace);
    } else if (choice < 30) {
      keys.push_back(keys::kEnter);
    } else if (choice == 30) {
      keys.push_back(keys::kEsc);
    } else {
      const std::uint8_t c = input.byte();
      if (c != 0) keys.emplace_back(static_cast<char>(c));
    }
  }
  keys.push_back(keys::kEsc);

  // The model's run: entry, then keys up to the one that ends the field.
  Model model;
  model.text = p.text;
  model.insert_mode = p.insert_mode;
  model.show_cursor = p.show_cursor == 1 ? 1 : 0;
  if (p.upper_case != 0) capitals(model.text);
  model.edit = static_cast<int>(model.text.size()) + 1;
  for (const Key key : keys) {
    if (model.key(p, key)) break;
  }
  const std::string typed = model.text;  // before padding
  const int pad = p.max_length - static_cast<int>(typed.size());
  if (pad > 0 && p.justify == 1) model.text.append(static_cast<std::size_t>(pad), ' ');
  if (pad > 0 && p.justify == 2) model.text.insert(0, static_cast<std::size_t>(pad), ' ');

  t::FakeConsole console;
  con::Screen& screen = console.screen();
  con::set_colour(2, 3);
  for (int r = 1; r <= con::kRows; ++r) {
    con::move_cursor(r, 1);
    con::put_text(std::string(con::kColumns, static_cast<char>('a' + r)));
  }
  const con::Page before = screen.page();
  for (const Key key : keys) console.backend.push_key(key);
  con::move_cursor(row, column);
  con::set_colour(foreground, background);
  const con::Colour colour = screen.colour();

  std::string text = p.text;
  blv::widgets::FieldParameters field{.min_length = p.min_length,
                                      .max_length = p.max_length,
                                      .allowed = p.allowed,
                                      .upper_case = p.upper_case,
                                      .justify = p.justify,
                                      .mask = p.mask,
                                      .insert_mode = p.insert_mode,
                                      .show_cursor = p.show_cursor,
                                      .fill = p.fill};
  blv::widgets::input_field(text, field);
  const int insert_mode = field.insert_mode;
  const int show_cursor = field.show_cursor;

  const std::string what = describe(p, row, column, keys);
  t::check(console.backend.keys_left() == keys.size() - model.keys_taken,
           "keys taken: " + std::to_string(keys.size() - console.backend.keys_left()) +
               ", expected " + std::to_string(model.keys_taken) + " for " + what);
  t::check(static_cast<int>(typed.size()) <= p.max_length, "model text too long for " + what);
  for (const char c : typed) {
    const bool from_text = p.text.find(c) != std::string::npos || [&] {
      std::string start = p.text;
      capitals(start);
      return start.find(c) != std::string::npos;
    }();
    const bool from_allowed = std::any_of(p.allowed.begin(), p.allowed.end(), [&](char a) {
      return a == c || (p.upper_case != 0 && a >= 'a' && a <= 'z' && a - 'a' + 'A' == c);
    });
    t::check(from_text || from_allowed, "a character neither given nor allowed for " + what);
  }
  if (text != model.text) {
    t::fail("text " + t::escaped(text) + ", expected " + t::escaped(model.text) + " for " + what);
  }
  t::check(insert_mode == model.insert_mode, "insert_mode for " + what);
  t::check(show_cursor == model.show_cursor, "show_cursor for " + what);

  const con::CursorLook& look = screen.look();
  t::check(!look.shown && look.start_line == 7 && look.stop_line == 7,
           "cursor not hidden and thin at return for " + what);
  const int edit_column = std::min(column + model.edit - 1, con::kColumns);
  t::check(screen.shown_row() == row && screen.shown_column() == edit_column,
           "cursor at " + std::to_string(screen.shown_row()) + "," +
               std::to_string(screen.shown_column()) + ", expected " + std::to_string(row) + "," +
               std::to_string(edit_column) + " for " + what);

  // The last image: the typed text (or its mask) and the fill, in the caller's colour.
  const int image_row = row == con::kTextRows ? con::kTextRows - 1 : row;
  for (int i = 0; i < p.max_length; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const char shown = at < typed.size() ? (p.mask == 1 ? '\xFE' : typed[at]) : p.fill[0];
    const con::Cell& cell = screen.cell(image_row, column + i);
    t::check(cell == con::Cell{static_cast<std::uint8_t>(shown), colour},
             "field image column " + std::to_string(column + i) + " for " + what);
  }
  if (row < con::kTextRows) {
    for (int r = 1; r <= con::kRows; ++r) {
      for (int c = 1; c <= con::kColumns; ++c) {
        if (r == row && c >= column && c < column + p.max_length) continue;
        t::check(screen.cell(r, c) ==
                     before[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)],
                 "cell " + std::to_string(r) + "," + std::to_string(c) +
                     " outside the field changed for " + what);
      }
    }
  }
  return 0;
}
