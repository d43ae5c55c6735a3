#pragma once
// The end-to-end harness: runs a program in a pseudo-terminal of a given size,
// TERM, directory and environment, feeds it bytes, and reads what it writes
// into libvterm, a real terminal emulator, so a test sees the screen a user
// would see. Every wait is for a condition on the screen, bounded in time;
// nothing sleeps for a fixed while where a condition can be waited for.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blv::testing {

// The executables under test.
inline constexpr const char* kBlv = BLV_EXECUTABLE;
inline constexpr const char* kPainterProbe = BLV_PAINTER_PROBE;

// Generous: the sanitizer build on a busy machine is slow, and a bound that
// passes is never a claim about speed.
inline constexpr double kPatience = 20.0;

struct PtyOptions {
  std::string program;                 // path of the executable
  std::vector<std::string> arguments;  // after the program's name
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  // The size the terminal reports to the program where it is not the
  // emulator's (-1: the same): one too large to emulate, or 0 x 0.
  int reported_rows = -1;
  int reported_columns = -1;
  std::string directory;  // "" keeps the test's own
  // NAME=value entries added to a small base (PATH, HOME, TERM and the
  // sanitizer options of the test's own environment).
  std::vector<std::string> environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
};

struct ScreenCell {
  std::string glyph;    // UTF-8; " " for an empty cell, "" for a wide character's right half
  int foreground = -1;  // palette index, -1 the terminal's default, -2 a direct colour
  int background = -1;
  int foreground_rgb = -1;  // 0xRRGGBB of a direct colour, -1 for a palette colour
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

enum class CursorShape { kBlock, kUnderline, kBar };

class PtySession {
 public:
  explicit PtySession(PtyOptions options);
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Kills the program if it still runs.
  ~PtySession();

  void send(std::string_view bytes);
  // Writes to the terminal as another program would (a wall message, a
  // background job): the bytes reach the screen, not the program.
  void write_outside(std::string_view bytes);
  // What `stty -g` prints for the terminal now.
  [[nodiscard]] std::string stty() const;
  // Reads output until condition holds (true) or the time bound passes (false).
  bool wait_until(const std::function<bool()>& condition, double seconds = kPatience);
  bool wait_for_text(std::string_view text, double seconds = kPatience);
  // Reads output until none has come for quiet seconds (or the bound passes).
  void settle(double quiet = 0.3, double seconds = kPatience);

  // Rows and columns count from 1, as the program's screen does.
  [[nodiscard]] std::string row(int row) const;  // UTF-8, trailing blanks kept
  [[nodiscard]] std::string text() const;        // all rows, joined by '\n'
  [[nodiscard]] ScreenCell cell(int row, int column) const;
  [[nodiscard]] int cursor_row() const;
  [[nodiscard]] int cursor_column() const;
  [[nodiscard]] bool cursor_visible() const;
  [[nodiscard]] CursorShape cursor_shape() const;
  [[nodiscard]] bool alternate_screen() const;
  [[nodiscard]] int bells() const;
  // Every byte the program has written, as written.
  [[nodiscard]] const std::string& output() const;

  // Changes the terminal's size; the kernel sends the program SIGWINCH.
  void resize(int rows, int columns);
  // Changes only the size the terminal reports, not the emulator's.
  void report_size(int rows, int columns);
  void signal(int number);
  // Closes the terminal's master side, as a terminal window that is shut does:
  // the program's terminal is hung up. Nothing more can be sent or read.
  void hang_up();
  [[nodiscard]] pid_t pid() const;
  // Waits for the end: the exit status, or minus the signal that killed it;
  // nullopt when it still runs at the bound.
  [[nodiscard]] std::optional<int> wait_exit(double seconds = kPatience);
  // The terminal's modes now (what `stty -g` shows), readable after the end too.
  [[nodiscard]] termios modes() const;
  // The modes the terminal had before the program started.
  [[nodiscard]] const termios& initial_modes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when the two sets of terminal modes are the same in every flag and
// control character.
[[nodiscard]] bool same_modes(const termios& a, const termios& b);

}  // namespace blv::testing
