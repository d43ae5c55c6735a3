#pragma once
// How text from outside the program (a file's lines, file names) becomes
// cells. Read as code page 437, every byte is one cell showing its glyph. Read
// as UTF-8, a valid sequence is one character that takes its cells (two for
// an East Asian wide or fullwidth one), with the marks and zero-width
// characters after it joined to it; every byte outside a valid sequence stays
// one cell with its code page 437 glyph, so nothing of the text is hidden.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/units.hpp"

namespace blv::console {

enum class Reading : std::uint8_t { kCp437, kUtf8 };

// At most this many marks are kept with a character (a terminal holds a few
// per cell); further ones still join it and take no cell, but are not shown.
inline constexpr std::size_t kMostMarks = 3;
// At most this many marks and zero-width characters join one character; one
// more stands on a blank of its own. No text stacks so many, and the bound
// keeps a row of a hostile line within a few kilobytes of its start.
inline constexpr std::size_t kMostJoined = 32;
// A Unicode character and the marks joined to it, zero-padded; all zero when
// the cell shows a code page 437 code instead.
using UnicodeText = std::array<char32_t, 1 + kMostMarks>;

// The cells a character takes on its own: 2 for East Asian wide and
// fullwidth, 0 for marks and zero-width characters, 1 for the rest.
[[nodiscard]] int character_width(char32_t c);
// True for a zero-width character that a terminal draws on the one before it
// (a combining mark); false for those with no picture (joiners, direction
// marks, variation selectors), which are kept but never drawn.
[[nodiscard]] bool drawn_joined(char32_t c);

// One character of a text.
struct TextCharacter {
  ByteCount size = 1;     // bytes of the text it takes, its joined marks included
  ColumnCount cells = 1;  // 1 or 2
  std::uint8_t ch = ' ';  // the code page 437 code shown when unicode is empty
  UnicodeText unicode{};  // the character and its marks, or all zero
};

// The character at the start of text (which is not empty). Read as code page
// 437 it is the first byte. Read as UTF-8, a byte below 128 or outside a valid
// sequence is itself (a printable ASCII character followed by marks becomes a
// Unicode character with them); C1 controls (U+0080 to U+009F) count as
// outside, so they show as their bytes' glyphs and never reach a terminal as
// controls. Marks with no character before them stand on a blank.
[[nodiscard]] TextCharacter next_character(std::string_view text, Reading reading);

// The cells that text takes, read as reading says (no character acts).
[[nodiscard]] ColumnCount text_cells(std::string_view text, Reading reading);
// The longest beginning, and the longest end, of text made of whole
// characters that take at most cells cells.
[[nodiscard]] std::string_view first_cells(std::string_view text, ColumnCount cells,
                                           Reading reading);
[[nodiscard]] std::string_view last_cells(std::string_view text, ColumnCount cells,
                                          Reading reading);

}  // namespace blv::console
