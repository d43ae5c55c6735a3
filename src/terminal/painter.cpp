// The real terminal, through ncursesw: the only file that includes curses.
//
// The painter keeps a copy of the cells as the terminal shows them and writes
// only the cells that differ, once, before the program waits; a paint that
// changes nothing writes nothing. Curses writes a frame in pieces (its buffer
// holds a few rows), so once it is set up its output descriptor is turned into
// a pipe that the painter empties: a frame gathers there and goes to the
// terminal in one write, and no file (which a file-size limit would bound)
// is ever written.
// Keys are read without waiting and decoded by KeyDecoder.
//
// Every change made to the terminal is worked out once, at start, into the
// console's description of the terminal (console/terminal_state.hpp): the
// modes found, the bytes that leave full-screen mode and enter it again, the
// user's cursor shape. Every way out gives back what it says, the same way:
// the destructor (normal end and error stop), the suspend around the
// interpreter, and the signal handlers, which cannot call curses and so only
// write() those bytes, set the modes and end (or stop) the process. Curses
// is never told that the terminal was left: on the way back in, its picture
// of the terminal is thrown away and every cell painted afresh. Resizes and
// continues after a stop (Ctrl+Z, or a SIGSTOP the program never saw) reach
// the program through a self-pipe that the waits watch; the program's own
// state never hears of them. On a terminal that is not the controlling one
// no signal comes from it: its interrupt and quit keys are read as bytes and
// its size is looked at.

#include "terminal/painter.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "console/glyphs.hpp"
#include "console/screen.hpp"
#include "console/signals.hpp"
#include "console/terminal_state.hpp"
#include "terminal/keys.hpp"
#include "terminal/speaker.hpp"

// Curses last: its names must not reach the standard headers. No function-like
// macros (clear, erase, move, timeout...), and no capability name macros that
// collide with ours.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
#undef bell
#undef lines
#undef columns
#undef tone

namespace blv::terminal {
using console::Cell;
using console::CellPart;
using console::CursorLook;
using console::kColumns;
using console::kRows;
using console::Page;
using console::Screen;

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr double kEscWait = 0.025;
// Reads in a row that find nothing although the terminal said input was ready,
// after the terminal's foreground was taken back, before it counts as gone.
constexpr int kDryReadLimit = 8;
// The frame pipe: what it is asked to hold, and what it must hold at least.
// Curses's largest frame (every cell of its screen, bounded below, with a
// colour change and a three-byte glyph each) is well under the second.
constexpr int kFramePipeSize = 1 << 20;
constexpr int kLargestFrame = 256 << 10;

// ---------------------------------------------------------------------------
// What the signal handlers need beside the console's description of the
// terminal. These are the painter's only globals: a handler has no other way
// to reach them.

volatile std::sig_atomic_t g_ignore_interrupt = 0;  // a program runs on the terminal
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_continued = 0;
// A stop handler has raised its stop and no continue has come yet.
volatile std::sig_atomic_t g_awaiting_continue = 0;
std::array<int, 2> g_wake = {-1, -1};  // self-pipe: a handler wakes the waits

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(kOut, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void wake_up() {
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &c, 1);
}

void on_end_signal(int signal_number) {
  // While a program runs on the terminal, Ctrl+C and Ctrl+\ are its keys.
  if (g_ignore_interrupt != 0 && (signal_number == SIGINT || signal_number == SIGQUIT)) return;
  // An interpreter still running would go on reading the terminal beside the
  // user's shell: it is hung up, and the terminal taken back, first.
  console::hang_up_terminal_child(kIn);
  console::give_terminal_back_from_signal(kOut);
  console::end_by_signal(signal_number);
}

// Async-signal-safe: takes the terminal again after a stop and has every
// cell painted afresh.
void enter_from_handler() {
  if (!console::take_terminal_again(kOut)) return;
  g_continued = 1;
  wake_up();
}

// Ctrl+Z, and a read or a change of modes from the terminal's background:
// the terminal given back (not in the background, where it is another
// job's), then the stop itself.
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  const bool given_back = console::give_terminal_back_from_signal(kOut);
  console::stop_terminal_child();  // an interpreter stops with us

  struct sigaction again {};
  again.sa_handler = on_stop_signal;
  again.sa_flags = SA_RESTART;
  g_awaiting_continue = 1;
  console::stop_by_signal(signal_number, again);
  console::continue_terminal_child(kIn);
  // No continue came: the kernel discarded the stop (a process group without
  // a job-control shell cannot be stopped), so the program goes on at once.
  if (g_awaiting_continue != 0) {
    g_awaiting_continue = 0;
    if (given_back) enter_from_handler();
  }
  errno = saved_errno;
}

// Whatever stopped the program (Ctrl+Z above, or a SIGSTOP that no handler
// sees, after which the shell has put its own modes on the terminal), the
// terminal is taken back on continue and every cell is painted afresh. In the
// background it is left alone: the continue that brings the program to the
// foreground comes later.
void on_continue_signal(int) {
  const int saved_errno = errno;
  g_awaiting_continue = 0;
  console::continue_terminal_child(kIn);
  enter_from_handler();
  errno = saved_errno;
}

void on_resize_signal(int) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_up();
  errno = saved_errno;
}

// ---------------------------------------------------------------------------

double seconds_of(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double monotonic_now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return seconds_of(t);
}

// A terminfo string capability of the current terminal, "" when it has none.
std::string capability(const char* name) {
  // tigetstr takes a char* for historical reasons; it does not write to it.
  char* value = ::tigetstr(const_cast<char*>(name));
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return "";
  return value;
}

// Where tputs's output function, which takes no argument of ours, puts what
// it is given: the string that sendable() is building on this thread.
thread_local std::string* t_sendable_out = nullptr;

int append_sendable(int c) {
  t_sendable_out->push_back(static_cast<char>(c));
  return c;
}

// A capability string as the terminal must get it: its padding ("$<5>") is
// dealt with as curses deals with it, not sent as text.
std::string sendable(const char* raw) {
  std::string out;
  if (raw == nullptr) return out;
  t_sendable_out = &out;
  ::tputs(raw, 1, append_sendable);
  t_sendable_out = nullptr;
  return out;
}

// The sendable form of a capability without parameters, "" when there is none.
std::string sendable(const std::string& raw) {
  return raw.empty() ? "" : sendable(raw.c_str());
}

// A terminfo number capability, fallback where the description has none.
int number_capability(const char* name, int fallback) {
  const int value = ::tigetnum(const_cast<char*>(name));
  return value > 0 ? value : fallback;
}

// A positive number from the environment, fallback where there is none.
int positive_environment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const long value = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
  return value > 0 && value <= INT_MAX ? static_cast<int>(value) : fallback;
}

// An environment variable set for as long as this lives; then what was there
// before is put back.
class EnvironmentSetting {
 public:
  EnvironmentSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;
  ~EnvironmentSetting() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// True when the terminal's description has the boolean capability.
bool has_flag(const char* name) {
  return ::tigetflag(const_cast<char*>(name)) > 0;
}

// A direct-colour terminal (the RGB capability, as a flag, number or string)
// takes colour numbers of 8 and up as RGB values, not as palette entries.
bool direct_colour() {
  return has_flag("RGB") || ::tigetnum(const_cast<char*>("RGB")) > 0 || !capability("RGB").empty();
}

// PC colour order to the terminal's: ANSI swaps blue/red and cyan/brown.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};
// The PC's own bright colours 8 to 15 as RGB, for direct-colour terminals,
// where the palette's entries 8 to 15 cannot be named.
constexpr std::array<int, 8> kPcBrightRgb = {0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Curses knows a key held with Ctrl, Shift or Alt only where the terminal's
// description names it (kf13 and up, and xterm's kLFT5 and the like), and what
// it means differs by terminal: kf13 is Shift+F1 on xterm and Shift+F3 on the
// Linux console. Curses is told to leave those keys alone, so that the decoder
// reads them from the bytes the terminal sent, by their shape, under any TERM.
// The same goes for the start of a mouse report (kmous): curses would take
// only that start, and the rest would arrive as typed text.
void leave_keys_to_the_decoder() {
  ::keyok(KEY_MOUSE, FALSE);
  for (int n = 13; n <= 63; ++n) ::keyok(KEY_F(n), FALSE);
  // The keys of the description's own names get codes past KEY_MAX.
  constexpr int kExtendedKeyCodes = 1024;
  for (int code = KEY_MAX; code < KEY_MAX + kExtendedKeyCodes; ++code) {
    char* bound = ::keybound(code, 0);
    if (bound == nullptr) continue;
    std::free(bound);
    ::keyok(code, FALSE);
  }
}

// A key that curses recognised, as the program's key; none for a key with no PC code.
console::Key term_key(int code) {
  namespace keys = console::keys;
  if (code >= KEY_F(1) && code <= KEY_F(12)) return keys::f(code - KEY_F(0));
  switch (code) {
    case KEY_UP:
      return keys::kUp;
    case KEY_DOWN:
      return keys::kDown;
    case KEY_LEFT:
      return keys::kLeft;
    case KEY_RIGHT:
      return keys::kRight;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return keys::kHome;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
    case KEY_LL:
      return keys::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return keys::kPageUp;
    case KEY_NPAGE:
    case KEY_C3:
      return keys::kPageDown;
    case KEY_IC:
      return keys::kInsert;
    case KEY_DC:
      return keys::kDelete;
    case KEY_BACKSPACE:
      return keys::kBackspace;
    case KEY_ENTER:
      return keys::kEnter;
    default:
      return {};
  }
}

struct CursorState {
  int row = 0;
  int column = 0;
  bool shown = false;
  bool block = false;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// A terminal's size in rows and columns.
struct Size {
  int rows = 0;
  int columns = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// What curses is told of a size: no more than the screen and one row and
// column beside it, however large the terminal says it is (curses keeps
// every cell of the size it is given, three times over). The row and column
// beyond the screen keep the last cell drawn off curses's bottom right
// corner, where it would take care not to scroll a terminal that does not.
Size curses_size_of(const Size& terminal) {
  return {std::min(terminal.rows, kRows + 1), std::min(terminal.columns, kColumns + 1)};
}

}  // namespace

struct Terminal::Impl {
  // What the terminal's description offers, found once.
  struct Capabilities {
    bool utf8 = false;              // the locale's character set
    bool meta_key = false;          // the terminal has a meta key (km)
    bool alternate_screen = false;  // smcup
    bool colours = false;
    bool bright_colours = false;  // foregrounds 8 to 15 are colours of their own
    std::string set_shape;        // Ss, "" when the terminal has none
    std::string address;          // cup
    // The size where the terminal reports none: LINES and COLUMNS, else the
    // description's, else 24 x 80, as curses would take it.
    Size described;
  };
  // Curses and where it writes.
  struct Output {
    SCREEN* curses = nullptr;   // from the first paint on
    std::FILE* file = nullptr;  // curses's own descriptor: a pipe's end once set up
    int frame_pipe = -1;        // the pipe's other end, -1 where curses writes directly
    std::string frame;          // what the pipe held, on its way out
    termios modes{};            // the full-screen modes
    Size size;                  // the terminal's size as it says it now
    bool suspended = false;     // a program runs on the terminal
    bool keep_last = false;     // the last paint is the screen the program leaves
  };
  // The terminal as the painter last drew it; reset, it is all drawn afresh.
  struct PaintCache {
    std::optional<Page> painted;                    // the cells as the terminal shows them
    std::optional<CursorState> cursor_shown;        // the cursor as the terminal shows it
    std::optional<std::pair<int, int>> notice_for;  // the size the too-small notice names
    int visibility = -1;                            // what curses was last told
    int shape_sent = -1;                            // the last DECSCUSR value sent
  };
  struct Input {
    KeyDecoder decoder{false, kEscWait};
    WINDOW* pad = nullptr;  // reading it never repaints anything
    bool ready = false;     // the last wait saw the terminal's input ready
    int dry_reads = 0;      // reads in a row that found nothing where input was ready
    // The terminal is not the program's controlling terminal (setsid, or
    // another terminal's device): the kernel sends no signal for its keys
    // and no SIGWINCH, so the interrupt and quit keys come as bytes that
    // act as their signals, and the size is read at every paint and input.
    bool uncontrolled = false;
    int interrupt_key = -1;  // VINTR, Ctrl+C unless stty says otherwise
    int quit_key = -1;       // VQUIT, Ctrl+backslash unless stty says otherwise
  };
  struct Sound {
    std::unique_ptr<Speaker> speaker;
    double bell_queue_end = -1.0;  // where no speaker: when the queued tones would end
  };

  Capabilities caps;
  Output out;
  PaintCache cache;
  Input in;
  Sound sound;
  std::optional<console::SignalHandlers> handlers;

  void describe_changes();
  void enter();
  void leave();
  void park_cursor();
  void emit(std::string_view bytes);
  std::string_view take_frame();
  void send_frame();
  void take_signals();
  void take_input();
  void repaint_all();
  void paint_frame(const Screen& screen);
  [[nodiscard]] Size reported_size() const;
  void look_for_resize();
  void take_size();
  void show_notice();
  [[nodiscard]] short pair_of(int foreground, int background) const;
  void draw_cell(int row, int column, const Cell& cell);
  void set_visibility(int wanted);
};

Terminal::Terminal(bool characters) : impl_(std::make_unique<Impl>()) {
  if (::isatty(kIn) == 0 || ::isatty(kOut) == 0) {
    throw std::runtime_error("blv: standard input and output must be a terminal");
  }
  std::setlocale(LC_ALL, "");
  Impl::Capabilities& caps = impl_->caps;
  caps.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("blv: TERM is not set");
  int status = 0;
  // The description's own size, not the one the terminal reports (which
  // setupterm would write over it); curses itself later takes LINES and COLUMNS.
  ::use_env(FALSE);
  const int set_up = ::setupterm(term, kOut, &status);
  ::use_env(TRUE);
  if (set_up != OK) {
    throw std::runtime_error(std::string("blv: unknown terminal type '") + term + "'");
  }
  caps.address = capability("cup");
  const bool addressable = !caps.address.empty();
  caps.meta_key = has_flag("km");
  caps.alternate_screen = !capability("smcup").empty();
  caps.set_shape = capability("Ss");
  caps.described = {positive_environment("LINES", number_capability("lines", 24)),
                    positive_environment("COLUMNS", number_capability("cols", 80))};
  impl_->describe_changes();
  ::del_curterm(cur_term);
  impl_->in.uncontrolled = ::tcgetsid(kIn) < 0 && errno == ENOTTY;
  impl_->in.decoder = KeyDecoder(caps.utf8, kEscWait, caps.meta_key, characters);
  if (!addressable) {
    throw std::runtime_error(std::string("blv: terminal type '") + term +
                             "' cannot place the cursor");
  }

  if (::pipe2(g_wake.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("blv: cannot create a pipe");
  }
  if (Speaker::available(kOut)) impl_->sound.speaker = std::make_unique<Speaker>(kOut);

  impl_->handlers.emplace(console::SignalHandlers::Actions{on_end_signal, on_stop_signal,
                                                           on_continue_signal, on_resize_signal});
  if (std::getenv("ESCDELAY") == nullptr) ::set_escdelay(25);
}

Terminal::~Terminal() {
  impl_->sound.speaker.reset();
  impl_->leave();
  impl_->handlers.reset();
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Works out, from the terminal's description, everything that a way out
// gives back and a way in takes again.
void Terminal::Impl::describe_changes() {
  console::TerminalChanges& changes = console::terminal_changes();
  changes.have_modes = ::tcgetattr(kOut, &changes.found) == 0;
  // Outside UTF-8 the meta bit is Alt; in UTF-8 asking for it would make xterm
  // send Alt+letter as a UTF-8 character instead of Esc and the letter.
  const std::string meta_enter = caps.utf8 ? "" : sendable(capability("smm"));
  const std::string meta_leave = caps.utf8 ? "" : sendable(capability("rmm"));
  const std::string cursor_shown_again = sendable(capability("cnorm"));
  changes.leave.set(sendable(capability("sgr0")) + sendable(capability("op")) + cursor_shown_again +
                    sendable(capability("rmkx")) + meta_leave + sendable(capability("rmcup")) +
                    cursor_shown_again);
  changes.enter.set(sendable(capability("smcup")) + sendable(capability("smkx")) + meta_enter);
  // DECSCUSR 0 is the user's own cursor style; Se is often a fixed one.
  changes.shape_reset.set(caps.set_shape.empty() ? ""
                                                 : sendable(::tiparm(caps.set_shape.c_str(), 0)));
}

void Terminal::Impl::enter() {
  // From here on a way out gives the modes found back: curses changes them.
  const console::TerminalChanges& changes = console::terminal_changes();
  console::hold(changes.found, false);
  // Curses gets a descriptor of its own: it sets the terminal up through it,
  // and afterwards the descriptor is made the frame pipe's end (below).
  const int own = ::fcntl(kOut, F_DUPFD_CLOEXEC, 3);
  out.file = own < 0 ? nullptr : ::fdopen(own, "w");
  if (out.file == nullptr) {
    if (own >= 0) ::close(own);
    console::release();
    throw std::runtime_error("cannot start full-screen mode on this terminal");
  }
  // Curses starts at the bounded size, not at the one the terminal reports,
  // which may be far beyond anything drawn (65535 rows are a valid size):
  // the environment's LINES and COLUMNS are the one way to tell newterm so.
  take_size();
  const Size start = curses_size_of(out.size);
  {
    const EnvironmentSetting rows("LINES", std::to_string(start.rows));
    const EnvironmentSetting columns("COLUMNS", std::to_string(start.columns));
    out.curses = ::newterm(nullptr, out.file, stdin);
  }
  if (out.curses == nullptr) {
    std::fclose(out.file);
    out.file = nullptr;
    console::give_terminal_back(kOut);
    console::release();
    throw std::runtime_error("cannot start full-screen mode on this terminal");
  }
  // Curses may have entered full-screen mode already.
  console::hold(changes.found, true);
  ::set_term(out.curses);
  ::cbreak();  // Ctrl+C, Ctrl+Z and Ctrl+\ stay signals
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);
  ::keypad(stdscr, TRUE);
  // Pending input must not cut a frame short: a frame is always whole.
  ::typeahead(-1);
  in.pad = ::newpad(1, 1);
  ::keypad(in.pad, TRUE);
  ::nodelay(in.pad, TRUE);
  leave_keys_to_the_decoder();
  // Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O are keys, not terminal controls.
  termios modes{};
  ::tcgetattr(kOut, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  if (in.uncontrolled) {
    // The line discipline would swallow them, with no one to signal.
    in.interrupt_key = modes.c_cc[VINTR] == _POSIX_VDISABLE ? -1 : modes.c_cc[VINTR];
    in.quit_key = modes.c_cc[VQUIT] == _POSIX_VDISABLE ? -1 : modes.c_cc[VQUIT];
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  ::tcsetattr(kOut, TCSANOW, &modes);
  ::def_prog_mode();
  out.modes = modes;

  // From here on curses writes into a pipe of the program's own, which
  // send_frame() empties to the terminal in one write. Where the pipe cannot
  // hold the largest frame, curses writes to the terminal itself, in pieces:
  // it must never wait on a full pipe that only this thread empties.
  std::array<int, 2> frame_pipe = {-1, -1};
  if (::pipe2(frame_pipe.data(), O_CLOEXEC) == 0) {
    ::fcntl(frame_pipe[1], F_SETPIPE_SZ, kFramePipeSize);
    if (::fcntl(frame_pipe[1], F_GETPIPE_SZ) >= kLargestFrame &&
        ::fcntl(frame_pipe[0], F_SETFL, O_NONBLOCK) == 0) {
      std::fflush(out.file);
      ::dup3(frame_pipe[1], own, O_CLOEXEC);
      out.frame_pipe = frame_pipe[0];
      frame_pipe[0] = -1;
    }
    for (const int fd : frame_pipe) {
      if (fd >= 0) ::close(fd);
    }
  }
  if (out.frame_pipe >= 0) {
    // Until it has once left full-screen mode and come back, curses flushes
    // at every cursor move. It does both here, into the pipe, and only the
    // coming back is kept, so it gathers a whole frame before it writes.
    ::endwin();
    take_frame();
    ::doupdate();
  }
  take_size();

  if (!caps.utf8) ::meta(in.pad, TRUE);

  if (::has_colors()) {
    ::start_color();
    caps.colours = COLOR_PAIRS >= 64 && COLORS >= 8;
    caps.bright_colours = caps.colours && COLORS >= 16 && COLOR_PAIRS > 128;
    const bool direct = direct_colour();
    if (caps.colours) {
      const int foregrounds = caps.bright_colours ? 16 : 8;
      for (int f = 0; f < foregrounds; ++f) {
        for (int b = 0; b < 8; ++b) {
          const short pair = pair_of(f, b);
          if (pair == 0) continue;
          const auto base = static_cast<std::size_t>(f & 7);
          const int fg = f < 8    ? kPcToCurses[base]
                         : direct ? kPcBrightRgb[base]
                                  : kPcToCurses[base] + 8;
          ::init_extended_pair(pair, fg, kPcToCurses[static_cast<std::size_t>(b)]);
        }
      }
    }
  }
  console::hold(out.modes, true);
}

// Gives the terminal back as every other way out does, with the last frame
// sent first, and lets curses go.
void Terminal::Impl::leave() {
  if (out.curses == nullptr) return;
  if (!out.suspended) {
    if (!out.keep_last) park_cursor();
    send_frame();
    console::give_terminal_back(kOut);
  }
  console::release();
  ::delwin(in.pad);
  ::delscreen(out.curses);
  std::fclose(out.file);
  if (out.frame_pipe >= 0) ::close(out.frame_pipe);
  out.frame_pipe = -1;
  out.curses = nullptr;
  in.pad = nullptr;
  out.file = nullptr;
}

// Without an alternate screen the screen stays: what comes after (the
// interpreter, an error's report) starts on the bottom row, below it, as it
// would after curses's own end of full-screen mode. The last screen of a
// normal end keeps the cursor where the program left it.
void Terminal::Impl::park_cursor() {
  if (caps.alternate_screen) return;
  // The terminal's own bottom row, which may lie below curses's.
  emit(sendable(::tiparm(caps.address.c_str(), out.size.rows - 1, 0)));
}

void Terminal::Impl::emit(std::string_view bytes) {
  std::fflush(out.file);
  const int fd = ::fileno(out.file);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes what curses (and emit) wrote since the last frame out of the pipe.
std::string_view Terminal::Impl::take_frame() {
  out.frame.clear();
  if (out.frame_pipe < 0) return out.frame;
  std::array<char, 16384> piece{};
  for (;;) {
    const ssize_t n = ::read(out.frame_pipe, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.frame.append(piece.data(), static_cast<std::size_t>(n));
  }
  return out.frame;
}

// Sends what curses (and emit) wrote since the last frame, in one write.
void Terminal::Impl::send_frame() {
  const std::string_view frame = take_frame();
  write_all(frame.data(), frame.size());
}

short Terminal::Impl::pair_of(int foreground, int background) const {
  // 7 on 0 is pair 0 where the terminal has too few pairs for all 128.
  const int n = foreground * 8 + background;
  if (caps.bright_colours) return static_cast<short>(n + 1);
  if (n == 7 * 8) return 0;
  return static_cast<short>(n < 7 * 8 ? n + 1 : n);
}

namespace {

// What a cell shows, as curses takes it: the glyph, or the ASCII stand-in of
// its code where the locale is not UTF-8. A Unicode character is drawn only
// where the locale's width of it is the screen model's, and with only the
// marks that the locale draws joined: anything else would move the rest of
// the row on the terminal, so the stand-in keeps the row in place instead.
std::array<wchar_t, CCHARW_MAX + 1> cell_text(const Cell& cell, bool utf8) {
  std::array<wchar_t, CCHARW_MAX + 1> text{};
  const char32_t base = cell.unicode[0];
  const int width = cell.part == CellPart::kLeftHalf ? 2 : 1;
  if (utf8 && base != 0 && ::wcwidth(static_cast<wchar_t>(base)) == width) {
    std::size_t n = 0;
    text[n++] = static_cast<wchar_t>(base);
    for (std::size_t i = 1; i < cell.unicode.size() && n < CCHARW_MAX; ++i) {
      const auto mark = static_cast<wchar_t>(cell.unicode[i]);
      if (mark != 0 && console::drawn_joined(cell.unicode[i]) && ::wcwidth(mark) == 0) {
        text[n++] = mark;
      }
    }
    return text;
  }
  text[0] = utf8 ? static_cast<wchar_t>(console::cp437_to_unicode(cell.ch))
                 : static_cast<wchar_t>(console::cp437_to_ascii(cell.ch));
  return text;
}

// True when the cell is the left half of a wide character that the terminal
// is sent whole, so that it covers the right half too.
bool drawn_wide(const Cell& cell, bool utf8) {
  return utf8 && cell.part == CellPart::kLeftHalf &&
         ::wcwidth(static_cast<wchar_t>(cell.unicode[0])) == 2;
}

}  // namespace

void Terminal::Impl::draw_cell(int row, int column, const Cell& cell) {
  const std::array<wchar_t, CCHARW_MAX + 1> text = cell_text(cell, caps.utf8);
  attr_t attributes = A_NORMAL;
  short pair = 0;
  const int foreground = cell.colour.foreground;
  if (cell.colour.blink) attributes |= A_BLINK;
  if (caps.colours) {
    if (foreground >= 8 && !caps.bright_colours) attributes |= A_BOLD;
    pair = pair_of(caps.bright_colours ? foreground : foreground & 7, cell.colour.background);
  } else {
    if (foreground >= 8) attributes |= A_BOLD;
    if (cell.colour.background != 0) attributes |= A_REVERSE;
  }
  cchar_t glyph{};
  ::setcchar(&glyph, text.data(), attributes, pair, nullptr);
  // The last cell of the terminal gives ERR (the cursor cannot move on) but is drawn.
  ::mvwadd_wch(stdscr, row, column, &glyph);
}

void Terminal::Impl::set_visibility(int wanted) {
  if (cache.visibility == wanted) return;
  ::curs_set(wanted);
  cache.visibility = wanted;
}

// Takes the news the signal handlers left: a new size, or the terminal taken
// again after a stop or the interpreter.
void Terminal::Impl::take_signals() {
  look_for_resize();
  std::array<char, 64> drain{};
  while (::read(g_wake[0], drain.data(), drain.size()) > 0) {
  }
  if (g_resized != 0) {
    g_resized = 0;
    take_size();
    repaint_all();
  }
  if (g_continued != 0) {
    g_continued = 0;
    // Leaving full-screen mode showed the cursor; curses does not know.
    if (cache.visibility >= 0) {
      const int wanted = cache.visibility;
      set_visibility(wanted == 0 ? 1 : 0);
      set_visibility(wanted);
    }
    repaint_all();
  }
}

Size Terminal::Impl::reported_size() const {
  winsize reported{};
  const bool known = ::ioctl(kOut, TIOCGWINSZ, &reported) == 0;
  return {known && reported.ws_row > 0 ? reported.ws_row : caps.described.rows,
          known && reported.ws_col > 0 ? reported.ws_col : caps.described.columns};
}

// Where no SIGWINCH comes, a resize is found by looking.
void Terminal::Impl::look_for_resize() {
  if (in.uncontrolled && reported_size() != out.size) g_resized = 1;
}

// Reads the terminal's size and, once curses runs, gives it the bounded
// form. A size the terminal does not know (0) is the described one.
void Terminal::Impl::take_size() {
  out.size = reported_size();
  if (out.curses == nullptr) return;
  const Size wanted = curses_size_of(out.size);
  if (wanted != Size{::getmaxy(stdscr), ::getmaxx(stdscr)}) {
    ::resize_term(wanted.rows, wanted.columns);
  }
}

void Terminal::Impl::repaint_all() {
  ::werase(stdscr);
  ::clearok(curscr, TRUE);
  cache.painted.reset();
  cache.cursor_shown.reset();
  cache.notice_for.reset();
  cache.shape_sent = -1;
}

void Terminal::Impl::show_notice() {
  const int rows = out.size.rows;
  const int cols = out.size.columns;
  if (cache.notice_for == std::pair{rows, cols}) return;
  const std::array<std::string, 3> text = {
      "Terminal too small.", "Needed: " + std::to_string(kColumns) + " x " + std::to_string(kRows),
      "Now:    " + std::to_string(cols) + " x " + std::to_string(rows)};
  ::werase(stdscr);
  ::wattrset(stdscr, A_NORMAL);
  const int fits = ::getmaxx(stdscr);
  for (int i = 0; i < ::getmaxy(stdscr) && i < static_cast<int>(text.size()); ++i) {
    ::mvwaddnstr(stdscr, i, 0, text[static_cast<std::size_t>(i)].c_str(), fits);
  }
  ::wmove(stdscr, 0, 0);
  set_visibility(0);
  ::wnoutrefresh(stdscr);
  ::doupdate();
  cache.notice_for = std::pair{rows, cols};
  cache.painted.reset();
  cache.cursor_shown.reset();
}

void Terminal::paint(const Screen& screen) {
  Impl& t = *impl_;
  if (t.out.suspended) return;
  if (t.out.curses == nullptr) t.enter();
  t.paint_frame(screen);
  t.send_frame();
  // Work that reads no keys (a search) still paints now and then: the bytes
  // typed meanwhile are taken here, with the time they came.
  t.take_input();
}

void Terminal::paint_last(const Screen& screen) {
  paint(screen);
  impl_->out.keep_last = true;
}

void Terminal::repaint() {
  if (impl_->out.curses != nullptr) impl_->repaint_all();
}

void Terminal::Impl::paint_frame(const Screen& screen) {
  take_signals();

  if (out.size.rows < kRows || out.size.columns < kColumns) {
    show_notice();
    return;
  }
  if (cache.notice_for) repaint_all();

  bool changed = false;
  const Page& page = screen.page(0);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const auto ur = static_cast<std::size_t>(r);
      const auto uc = static_cast<std::size_t>(c);
      const Cell& cell = page[ur][uc];
      if (cache.painted && (*cache.painted)[ur][uc] == cell) continue;
      changed = true;
      if (cell.part == CellPart::kRightHalf && c > 0 && drawn_wide(page[ur][uc - 1], caps.utf8)) {
        // The left half covers this one; drawn again if it did not change itself.
        if (cache.painted && (*cache.painted)[ur][uc - 1] == page[ur][uc - 1]) {
          draw_cell(r, c - 1, page[ur][uc - 1]);
        }
        continue;
      }
      draw_cell(r, c, cell);
    }
  }
  if (changed) cache.painted = page;

  const CursorLook& look = screen.look();
  const CursorState wanted{
      screen.shown_row(), screen.shown_column(), look.shown,
      !(look.start_line <= look.stop_line && look.stop_line - look.start_line <= 1)};
  if (!changed && cache.cursor_shown == wanted) return;

  // Showing the cursor (cnorm) may reset its blinking, so the shape follows it.
  if (wanted.shown && cache.visibility != 1) cache.shape_sent = -1;
  set_visibility(wanted.shown ? 1 : 0);
  if (wanted.shown && !caps.set_shape.empty()) {
    const int style = wanted.block ? 1 : 3;  // blinking block or underline, as a PC cursor
    if (style != cache.shape_sent) {
      emit(sendable(::tiparm(caps.set_shape.c_str(), style)));
      cache.shape_sent = style;
      console::terminal_changes().shape_changed = 1;
    }
  }
  ::wmove(stdscr, wanted.row - 1, wanted.column - 1);
  ::wnoutrefresh(stdscr);
  ::doupdate();
  cache.cursor_shown = wanted;
}

std::optional<double> Terminal::held_input_due() {
  const Impl& t = *impl_;
  // As read_key: nothing is read while the terminal is away or the notice is up.
  if (t.out.curses == nullptr || t.out.suspended || t.cache.notice_for) return std::nullopt;
  return t.in.decoder.deadline();
}

// Takes what the terminal has sent off it into the decoder, stamped with the
// time it was taken, whether or not a screen reads keys now: the decoder
// judges an Esc by those times, so one typed well before a letter stays an Esc
// however late the keys are read.
void Terminal::Impl::take_input() {
  if (out.curses == nullptr || out.suspended) return;
  const double now = monotonic_now();
  bool got = false;
  for (int c = ::wgetch(in.pad); c != ERR; c = ::wgetch(in.pad)) {
    got = true;
    if (c == KEY_RESIZE) {
      g_resized = 1;  // repainted at the next paint
    } else if (c >= 0 && c < 256) {
      if (c == in.interrupt_key) on_end_signal(SIGINT);
      if (c == in.quit_key) on_end_signal(SIGQUIT);
      in.decoder.feed_byte(static_cast<std::uint8_t>(c), now);
    } else {
      in.decoder.feed_key(term_key(c), now);
    }
  }
  if (got) look_for_resize();
  if (got || !in.ready) {
    in.dry_reads = 0;
  } else if (++in.dry_reads == 1) {
    // The terminal said input was there and none could be read: another
    // process group holds the terminal (an interpreter that died without
    // giving it back). Taking it back clears that; an error that stays is the
    // terminal gone, and ends the program as a hang-up does, never a spin.
    static_cast<void>(console::take_foreground(kIn));
  } else if (in.dry_reads > kDryReadLimit) {
    on_end_signal(SIGHUP);
  }
  in.ready = false;
}

console::Key Terminal::read_key() {
  Impl& t = *impl_;
  if (t.out.curses == nullptr || t.out.suspended) return {};
  t.take_input();
  // While the too-small notice is up the user sees nothing of the program,
  // so the keys wait, decoded, until the screen can be shown.
  if (t.cache.notice_for) return {};
  return t.in.decoder.pop(monotonic_now());
}

void Terminal::wait(std::optional<double> deadline) {
  Impl& t = *impl_;
  if (g_resized != 0 || g_continued != 0) return;
  std::optional<double> until = deadline;
  const bool holding_keys = t.cache.notice_for.has_value();
  if (const std::optional<double> key_due = t.in.decoder.deadline(); key_due && !holding_keys) {
    if (!until || *key_due < *until) until = key_due;
  }
  int milliseconds = -1;
  if (until) {
    const double left = std::ceil((*until - monotonic_now()) * 1000.0);
    milliseconds = left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
  }
  std::array<pollfd, 2> fds = {pollfd{g_wake[0], POLLIN, 0}, pollfd{kIn, POLLIN, 0}};
  const bool reading = t.out.curses != nullptr && !t.out.suspended;
  const int ready = ::poll(fds.data(), reading ? 2 : 1, milliseconds);
  if (ready > 0 && reading && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal is gone: end as a hang-up does, not spin on it.
    on_end_signal(SIGHUP);
  }
  if (ready > 0 && reading && (fds[1].revents & POLLIN) != 0) {
    // Taken at once, so the bytes keep their times, held keys too.
    t.in.ready = true;
    t.take_input();
  }
}

double Terminal::monotonic_seconds() {
  return monotonic_now();
}

void Terminal::bell() {
  if (impl_->out.curses != nullptr && !impl_->out.suspended) {
    ::beep();
    impl_->send_frame();
  } else {
    write_all("\a", 1);
  }
}

void Terminal::tone(double hertz, double seconds) {
  Impl& t = *impl_;
  if (t.sound.speaker && t.sound.speaker->play(hertz, seconds)) return;
  // Without a speaker (or a thread to play it), the tones of one queue are one bell.
  const double now = monotonic_now();
  if (now >= t.sound.bell_queue_end) {
    bell();
    t.sound.bell_queue_end = now;
  }
  t.sound.bell_queue_end += seconds;
}

void Terminal::suspend() {
  Impl& t = *impl_;
  if (t.out.curses == nullptr || t.out.suspended) return;
  t.park_cursor();
  t.send_frame();
  console::give_terminal_back(kOut);
  console::release();
  g_ignore_interrupt = 1;
  t.out.suspended = true;
}

void Terminal::resume() {
  Impl& t = *impl_;
  if (!t.out.suspended) return;
  t.out.suspended = false;
  g_ignore_interrupt = 0;
  console::hold(t.out.modes, true);
  console::take_terminal_again(kOut);
  // As after a stop: every cell afresh, and at the size the terminal has now.
  g_continued = 1;
  g_resized = 1;
}

}  // namespace blv::terminal
