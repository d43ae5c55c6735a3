#pragma once
// The 25 x 80 colour text screen in memory: four pages of cells, the cursor with
// its row-full state, the cursor look and the current colour. Every write of the
// program lands here first and follows the screen's own rules (the fit rule,
// print zones, scrolling of rows 1 to 24 only, control characters). Turning the
// model into terminal output is the painter's business, never this file's.
//
// All public positions are 1-based rows and columns; the 0-based storage is
// converted in one place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/utf8.hpp"

namespace blv::console {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kTextRows = 24;  // rows 1 to 24 scroll; row 25 never does
inline constexpr int kPages = 4;

struct Colour {
  std::uint8_t foreground = 7;  // 0 to 15
  bool blink = false;
  std::uint8_t background = 0;  // 0 to 7
  friend bool operator==(const Colour&, const Colour&) = default;
};

// Which part of a character a cell holds: all of it, or one half of a wide
// character, whose left cell holds the character and whose right cell only
// says that it is taken.
enum class CellPart : std::uint8_t { kWhole, kLeftHalf, kRightHalf };

// A code page 437 character code, or a Unicode character with the marks
// joined to it (text read as UTF-8).
struct Cell {
  // The code page 437 code; for a Unicode character the code of the same
  // glyph, or '?' where code page 437 has none (the painter's stand-in).
  std::uint8_t ch = ' ';
  Colour colour;
  UnicodeText unicode{};  // all zero for a code page 437 character
  CellPart part = CellPart::kWhole;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CursorLook {
  bool shown = false;
  int start_line = 7;  // 0 to 31
  int stop_line = 7;   // 0 to 31
  friend bool operator==(const CursorLook&, const CursorLook&) = default;
};

enum class Ending { kNone, kZone, kNewLine };

using Page = std::array<std::array<Cell, kColumns>, kRows>;

class Screen {
 public:
  // Blank in 7 on 0, cursor at row 1 column 1, hidden, shape 7 to 7.
  Screen();

  // All 25 rows become blanks in the current colour; the cursor goes to 1,1.
  void clear_screen();
  // foreground 0 to 31 (16 to 31 blink), background 0 to 15 (8 to 15 are 0 to 7);
  // a missing argument keeps its value. Out of range: "Illegal function call".
  void set_colour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
  // row 1 to 25, column 1 to 80, shown 0 or 1, start and stop line 0 to 31; a
  // missing argument keeps its value; a start line alone sets both lines.
  void move_cursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                   std::optional<int> shown = std::nullopt,
                   std::optional<int> start_line = std::nullopt,
                   std::optional<int> stop_line = std::nullopt);
  // The row the next character goes to (in the row-full state the next row, or 24).
  [[nodiscard]] int cursor_row() const;
  // 1 to 80; 1 in the row-full state.
  [[nodiscard]] int cursor_column() const;
  void put_text(std::string_view text, Ending ending = Ending::kNone);
  // As put_text, but every character is written as its glyph, the acting ones
  // (7, 9 to 13, 28 to 31) too: for text that comes from outside the program,
  // such as file names and the lines of a file, which must never act. Read as
  // UTF-8, a character takes its cells (the fit rule counts cells), and a wide
  // one that does not fit in the rest of the row leaves a blank there and
  // goes to the next row.
  void put_glyphs(std::string_view text, Ending ending = Ending::kNone,
                  Reading reading = Reading::kCp437);
  // A blank or a minus sign, every digit of the whole number, one blank.
  void put_number(std::int64_t value, Ending ending = Ending::kNone);
  // Copies all cells of one page (0 to 3) to another; the cursor is not part of a page.
  void copy_page(int source, int destination);

  [[nodiscard]] const Cell& cell(int row, int column, int page = 0) const;
  [[nodiscard]] const Page& page(int page = 0) const;
  [[nodiscard]] Colour colour() const { return colour_; }
  [[nodiscard]] const CursorLook& look() const { return look_; }
  // Where the cursor is shown: row 1 to 25, column 1 to 80 (the row-full state
  // shows in column 80).
  [[nodiscard]] int shown_row() const { return row_; }
  [[nodiscard]] int shown_column() const { return column_ > kColumns ? kColumns : column_; }
  // True in the row-full state (a character was written in column 80).
  [[nodiscard]] bool row_full() const { return column_ > kColumns; }

  // Bells rung by character 7 since the last call; the console sounds them.
  [[nodiscard]] int take_bells();
  // Goes up by one on every change of page 0's cells or of the cursor, so a
  // caller can tell that nothing was drawn.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // Row r of page 0 as text: the UTF-8 of each cell's glyph, nothing for the
  // right half of a wide character (tests).
  [[nodiscard]] std::string row_text(int row) const;
  // The 25 rows joined by '\n', with trailing blanks of each row kept.
  [[nodiscard]] std::string text() const;

 private:
  void write(std::string_view text, Ending ending, bool acting, Reading reading);
  void new_line();
  void scroll_up();
  void write_char(std::uint8_t ch);
  void put_char(std::uint8_t ch);
  void put_character(const TextCharacter& character);
  // Sets a cell of the cursor's row; a wide character that the cell cut in
  // half loses its other half too, which becomes a blank.
  void set_cell(int column, const Cell& cell);
  Cell& at(int row, int column) {
    return pages_[0][static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }

  std::array<Page, kPages> pages_{};
  Colour colour_;
  CursorLook look_;
  int row_ = 1;
  int column_ = 1;  // 81 is the row-full state
  int bells_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace blv::console
