// A tiny program on the real terminal for the painter's end-to-end tests: it
// draws one page chosen by its argument and then obeys keys.
//
//   glyphs   every code that writing shows as a glyph, 32 to a row, rows 1 to 8
//   colours  letter A+f in colour f on b at row 1+b (blinking: row 9+b), column 1+f
//   busy     draws, then computes for ever without waiting
//
// Row 25 shows a counter in column 1 and the last key's codes from column 5.
// Keys: q ends (status 0), c counts, n paints three times with no change,
// b shows a block cursor at 10,20, u an underline at 12,30, h hides it,
// t queues the two-tone warning, s leaves the screen to write a line outside
// it and comes back.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "terminal/painter.hpp"

namespace {

namespace con = blv::console;

bool acts(int code) {
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

void draw(std::string_view mode) {
  if (mode == "glyphs") {
    for (int code = 0; code < 256; ++code) {
      if (acts(code)) continue;
      con::move_cursor(1 + code / 32, 1 + code % 32);
      con::put_text(std::string(1, static_cast<char>(code)));
    }
  } else if (mode == "colours") {
    for (int blink = 0; blink < 2; ++blink) {
      for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < 16; ++f) {
          con::set_colour(f + 16 * blink, b);
          con::move_cursor(1 + b + 8 * blink, 1 + f);
          con::put_text(std::string(1, static_cast<char>('A' + f)));
        }
      }
    }
    con::set_colour(7, 0);
  } else {
    con::move_cursor(1, 1);
    con::put_text("probe " + std::string(mode));
  }
}

// The key's codes as a PC's keyboard gives them: the character's code, or 0
// and the extended code.
void show_status(int count, con::Key key) {
  con::move_cursor(25, 1);
  con::put_text(std::to_string(count % 10));
  con::move_cursor(25, 5);
  std::string codes;
  if (key.is_extended()) {
    codes = "0 " + std::to_string(key.code()) + " ";
  } else if (!key.empty()) {
    codes = std::to_string(static_cast<unsigned char>(key.character())) + " ";
  }
  con::put_text(codes + std::string(20 - codes.size(), ' '));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  try {
    blv::terminal::Terminal terminal;
    con::ConsoleSession session(terminal);
    draw(mode);
    show_status(0, {});
    if (mode == "busy") {
      con::paint();
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    int count = 0;
    for (;;) {
      const con::Key key = con::wait_key();
      const char c = key.character();
      if (c == 'q') return 0;
      if (c == 'c') ++count;
      if (c == 'n') {
        for (int i = 0; i < 3; ++i) con::paint();
        continue;
      }
      if (c == 'b') con::move_cursor(10, 20, 1, 0, 7);
      if (c == 'u') con::move_cursor(12, 30, 1, 7, 7);
      if (c == 'h') con::move_cursor(std::nullopt, std::nullopt, 0);
      if (c == 't') {
        con::tone(300, 0.5);
        con::tone(200, 0.5);
      }
      if (c == 's') {
        con::suspend_terminal();
        std::fputs("outside the screen\n", stdout);
        std::fflush(stdout);
        con::resume_terminal();
      }
      const int row = con::cursor_row();
      const int column = con::cursor_column();
      show_status(count, key);
      con::move_cursor(row, column);
    }
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 255;
  }
}
