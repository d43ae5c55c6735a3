// Fuzzes the UTF-8 reading. Any bytes are cut into characters that cover
// them exactly; each character is checked against a decoder written the
// other way round (the value first, then whether its form was the shortest,
// a surrogate or too large), so a byte is shown as itself exactly when it
// starts no valid sequence; then the bytes are written onto the screen model
// twice, at places the input chooses, and every wide character must still
// hold both of its cells.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.hpp"
#include "console/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

namespace t = blv::testing;
namespace con = blv::console;

struct Reference {
  char32_t value;
  std::size_t size;
};

// The scalar value of the sequence at the start of text, if it is valid.
std::optional<Reference> reference(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t size = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((b0 & 0xE0) == 0xC0) {
    size = 2, value = b0 & 0x1Fu, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3, value = b0 & 0x0Fu, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    size = 4, value = b0 & 0x07u, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < size) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return Reference{value, size};
}

void check_characters(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    const con::TextCharacter c = con::next_character(rest, con::Reading::kUtf8);
    const auto size = static_cast<std::size_t>(c.size.value());
    const std::string what = t::escaped(rest.substr(0, 8)) + " at " + std::to_string(at);
    t::check(size >= 1 && size <= rest.size(), "size out of the text: " + what);
    t::check(c.cells == 1 || c.cells == 2, "cells: " + what);
    const std::optional<Reference> ref = reference(rest);
    const bool unicode = ref && ref->value > 0x9F;
    if (c.unicode[0] == 0) {
      t::check(size == 1 && !unicode, "a character shown as a byte: " + what);
      t::check(c.ch == static_cast<unsigned char>(rest[0]), "the byte's code: " + what);
    } else if (unicode) {
      const bool lone_mark = con::character_width(ref->value) == 0;
      t::check(c.unicode[lone_mark ? 1 : 0] == ref->value, "the character: " + what);
      t::check(size >= ref->size, "the character's bytes: " + what);
      t::check((c.cells == 2) == (con::character_width(ref->value) == 2), "the width: " + what);
    } else {
      // A printable ASCII character that marks joined.
      const auto b = static_cast<unsigned char>(rest[0]);
      t::check(b >= 0x20 && b < 0x7F && size > 1 && c.cells == 1, "a joined byte: " + what);
    }
    at += size;
  }
  const con::ColumnCount cells = con::text_cells(text, con::Reading::kUtf8);
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, cells.value()}) {
    t::check(
        con::text_cells(con::first_cells(text, n, con::Reading::kUtf8), con::Reading::kUtf8) <= n,
        "first_cells of " + t::escaped(text));
    t::check(
        con::text_cells(con::last_cells(text, n, con::Reading::kUtf8), con::Reading::kUtf8) <= n,
        "last_cells of " + t::escaped(text));
  }
  t::check(con::first_cells(text, cells, con::Reading::kUtf8) == text, "all cells hold the text");
}

void check_halves(const con::Screen& screen, std::string_view text) {
  for (int row = 1; row <= con::kRows; ++row) {
    for (int column = 1; column <= con::kColumns; ++column) {
      const con::CellPart part = screen.cell(row, column).part;
      const std::string where = " at " + std::to_string(row) + "," + std::to_string(column) +
                                " after " + t::escaped(text);
      if (part == con::CellPart::kLeftHalf) {
        t::check(column < con::kColumns &&
                     screen.cell(row, column + 1).part == con::CellPart::kRightHalf,
                 "a left half alone" + where);
      }
      if (part == con::CellPart::kRightHalf) {
        t::check(column > 1 && screen.cell(row, column - 1).part == con::CellPart::kLeftHalf,
                 "a right half alone" + where);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const int row = input.number(1, con::kRows);
  const int column = input.number(1, con::kColumns);
  const int again_row = input.number(1, con::kRows);
  const int again_column = input.number(1, con::kColumns);
  const std::string over = input.text(input.count(8));
  const std::string text = input.rest();
  if (text.empty()) return 0;
  check_characters(text);

  con::Screen screen;
  screen.move_cursor(row, column);
  screen.put_glyphs(text, con::Ending::kZone, con::Reading::kUtf8);
  check_halves(screen, text);
  screen.move_cursor(again_row, again_column);
  screen.put_glyphs(over, con::Ending::kNone, con::Reading::kUtf8);
  check_halves(screen, over);
  return 0;
}
