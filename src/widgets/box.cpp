// Framed boxes with an optional drop shadow, and texts centred on the 80-column
// screen. Every cell is written with put_text at a placed cursor, so the cursor
// and the colour are left exactly where the last write put them; callers rely
// on that (the loading box writes its texts right after the box).

#include "widgets/box.hpp"

#include <string>

#include "console/console.hpp"

namespace blv::widgets {
namespace {

namespace con = blv::console;

constexpr char kTopLeft = '\xD5';
constexpr char kTopRight = '\xB8';
constexpr char kBottomLeft = '\xD4';
constexpr char kBottomRight = '\xBE';
constexpr char kSide = '\xB3';
constexpr char kEdge = '\xCD';

void put_at(int row, int column, std::string_view text) {
  con::move_cursor(row, column);
  con::put_text(text);
}

// A run of count copies of ch (none when count is not positive).
std::string run(int count, char ch) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), ch) : std::string();
}

}  // namespace

void draw_box(int left, int right, int top, int bottom, int shadow, int shadow_char) {
  put_at(top, left, std::string(1, kTopLeft));
  put_at(top, right, std::string(1, kTopRight));
  put_at(bottom, left, std::string(1, kBottomLeft));
  put_at(bottom, right, std::string(1, kBottomRight));

  const std::string side(1, kSide);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    put_at(row, left, side);
    put_at(row, right, side);
  }

  const std::string edge = run(right - left - 1, kEdge);
  put_at(top, left + 1, edge);
  put_at(bottom, left + 1, edge);

  const std::string interior = run(right - left - 1, ' ');
  for (int row = top + 1; row <= bottom - 1; ++row) put_at(row, left + 1, interior);

  if (shadow != 1) return;
  con::set_colour(8, 0);
  const char cell = static_cast<char>(static_cast<unsigned char>(shadow_char));
  for (int row = top + 1; row <= bottom + 1; ++row) put_at(row, right + 1, std::string(1, cell));
  con::move_cursor(bottom + 1, left + 1);
  con::put_text(run(right - left, cell), con::Ending::kNewLine);
}

void centre_text(int row, std::string_view text, con::Reading reading) {
  const int column = 40 - static_cast<int>(con::text_cells(text, reading).value() / 2);
  if (row > 0) {
    con::move_cursor(row, column);
  } else {
    con::move_cursor(std::nullopt, column);
  }
  // The texts centred include file names (the loading box's), which are data.
  con::put_glyphs(text, con::Ending::kNewLine, reading);
}

}  // namespace blv::widgets
