// The real terminal, through ncursesw: the only file that includes curses.
//
// The painter keeps a copy of the cells as the terminal shows them and writes
// only the cells that differ, once, before the program waits; a paint that
// changes nothing writes nothing. Curses writes a frame in pieces (its buffer
// holds a few rows), so once it is set up its output descriptor is turned into
// a memory file: a frame gathers there and goes to the terminal in one write.
// Keys are read without waiting and decoded by KeyDecoder. Every change made
// to the terminal is given back on every way out:
// the destructor (normal end and error stop) and the signal handlers. The
// handlers cannot call curses, so the bytes that leave full-screen mode and the
// terminal modes found at start are worked out beforehand, and a handler only
// write()s them, sets the modes and ends (or stops) the process. Resizes and
// continues after a stop (Ctrl+Z, or a SIGSTOP the program never saw) reach
// the program through a self-pipe that the waits watch; the program's own
// state never hears of them.

#include "terminal/painter.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "console/glyphs.hpp"
#include "terminal/keys.hpp"
#include "console/screen.hpp"
#include "console/signals.hpp"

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
using console::set_modes;

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr double kEscWait = 0.025;
// Reads in a row that find nothing although the terminal said input was ready,
// after the terminal's foreground was taken back, before it counts as gone.
constexpr int kDryReadLimit = 8;

// ---------------------------------------------------------------------------
// What the signal handlers need. These are the painter's only globals: a
// handler has no other way to reach them. They are written by the program
// before the flag that makes a handler use them is set.

template <std::size_t N>
struct Bytes {
  std::array<char, N> data{};
  std::size_t size = 0;
  void set(std::string_view text) {
    size = text.size() < N ? text.size() : N - 1;  // always ends in a NUL
    std::memcpy(data.data(), text.data(), size);
  }
  [[nodiscard]] std::string_view view() const { return {data.data(), size}; }
};

volatile std::sig_atomic_t g_full_screen = 0;       // in full-screen mode, not suspended
volatile std::sig_atomic_t g_shape_changed = 0;     // the cursor shape was set: give it back
volatile std::sig_atomic_t g_ignore_interrupt = 0;  // a program runs on the terminal
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_continued = 0;
// A stop handler has raised its stop and no continue has come yet.
volatile std::sig_atomic_t g_awaiting_continue = 0;
std::array<int, 2> g_wake = {-1, -1};  // self-pipe: a handler wakes the waits
termios g_shell_modes{};               // as found at start
termios g_program_modes{};             // full-screen modes, taken again on continue
Bytes<512> g_leave;                    // leaves full-screen mode
Bytes<128> g_enter;                    // enters it again after a stop
Bytes<64> g_shape_reset;               // the user's cursor shape

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(kOut, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

template <std::size_t N>
void write_bytes(const Bytes<N>& bytes) {
  write_all(bytes.data.data(), bytes.size);
}

void wake_up() {
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &c, 1);
}

// Async-signal-safe: gives the user the terminal back as it was found.
void leave_from_handler() {
  if (g_full_screen != 0) {
    write_bytes(g_leave);
    if (g_shape_changed != 0) write_bytes(g_shape_reset);
  }
  set_modes(kOut, g_shell_modes);
}

void on_end_signal(int signal_number) {
  // While a program runs on the terminal, Ctrl+C and Ctrl+\ are its keys.
  if (g_ignore_interrupt != 0 && (signal_number == SIGINT || signal_number == SIGQUIT)) return;
  // An interpreter still running would go on reading the terminal beside the
  // user's shell: it is hung up, and the terminal taken back, first.
  console::hang_up_terminal_child(kIn);
  leave_from_handler();
  console::end_by_signal(signal_number);
}

// Async-signal-safe: takes the terminal again after a stop and has every
// cell painted afresh.
void enter_from_handler() {
  set_modes(kOut, g_program_modes);
  write_bytes(g_enter);
  g_continued = 1;
  wake_up();
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  const bool was_full_screen = g_full_screen != 0;
  if (was_full_screen) leave_from_handler();

  struct sigaction again {};
  again.sa_handler = on_stop_signal;
  again.sa_flags = SA_RESTART;
  g_awaiting_continue = 1;
  console::stop_by_signal(signal_number, again);
  // No continue came: the kernel discarded the stop (a process group without
  // a job-control shell cannot be stopped), so the program goes on at once.
  if (g_awaiting_continue != 0) {
    g_awaiting_continue = 0;
    if (was_full_screen) enter_from_handler();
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
  if (g_full_screen != 0 && ::tcgetpgrp(kOut) == ::getpgrp()) enter_from_handler();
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

// A capability string as the terminal must get it: its padding ("$<5>") is
// dealt with as curses deals with it, not sent as text.
std::string sendable(const char* raw) {
  static std::string out;  // tputs's output function has no other way to reach it
  out.clear();
  if (raw != nullptr) ::tputs(raw, 1, [](int c) { return out.push_back(static_cast<char>(c)), c; });
  return out;
}

// The sendable form of a capability without parameters, "" when there is none.
std::string sendable(const std::string& raw) {
  return raw.empty() ? "" : sendable(raw.c_str());
}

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

TermKey term_key(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    return static_cast<TermKey>(static_cast<int>(TermKey::kF1) + code - KEY_F(1));
  }
  switch (code) {
    case KEY_UP:
      return TermKey::kUp;
    case KEY_DOWN:
      return TermKey::kDown;
    case KEY_LEFT:
      return TermKey::kLeft;
    case KEY_RIGHT:
      return TermKey::kRight;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return TermKey::kHome;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
    case KEY_LL:
      return TermKey::kEnd;
    case KEY_PPAGE:
    case KEY_A3:
      return TermKey::kPageUp;
    case KEY_NPAGE:
    case KEY_C3:
      return TermKey::kPageDown;
    case KEY_IC:
      return TermKey::kInsert;
    case KEY_DC:
      return TermKey::kDelete;
    case KEY_BACKSPACE:
      return TermKey::kBackspace;
    case KEY_ENTER:
      return TermKey::kEnter;
    default:
      return TermKey::kOther;
  }
}

// The speaker of a Linux virtual console: tones play one after the other on a
// thread of their own, so that queueing one never waits.
class Speaker {
 public:
  Speaker() = default;
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  ~Speaker() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    ::ioctl(kOut, KDMKTONE, 0);
  }

  // True where the console lets this process sound its speaker.
  [[nodiscard]] static bool available() { return ::ioctl(kOut, KDMKTONE, 0) == 0; }

  void play(double hertz, double seconds) {
    {
      const std::lock_guard lock(mutex_);
      tones_.emplace_back(hertz, seconds);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }

 private:
  void run() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the handlers belong to the program's thread
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !tones_.empty(); });
      if (stop_) return;
      const auto [hertz, seconds] = tones_.front();
      tones_.pop_front();
      const auto milliseconds = static_cast<unsigned long>(std::lround(seconds * 1000.0));
      const unsigned long period =
          hertz >= 19.0 ? static_cast<unsigned long>(std::lround(1193180.0 / hertz)) : 0;
      const unsigned long argument =
          ((milliseconds > 0xFFFF ? 0xFFFF : milliseconds) << 16) | (period & 0xFFFF);
      ::ioctl(kOut, KDMKTONE, argument);
      changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<double, double>> tones_;
  bool stop_ = false;
  std::thread thread_;
};

struct CursorState {
  int row = 0;
  int column = 0;
  bool shown = false;
  bool block = false;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

constexpr std::size_t kSignalCount = 7;

}  // namespace

struct Terminal::Impl {
  bool utf8 = false;
  bool meta_key = false;  // the terminal's description says it has a meta key (km)
  KeyDecoder decoder{false, kEscWait};
  SCREEN* curses = nullptr;  // from the first paint on
  WINDOW* input = nullptr;   // a pad: reading it never repaints anything

  std::FILE* curses_out = nullptr;  // curses's own descriptor: a memory file once set up
  std::string frame;                // what the memory file held, on its way out
  std::string meta_enter;           // smm where the meta bit is asked for, and
  std::string meta_leave;           // rmm, sent on every way out
  std::string cursor_shown_again;   // cnorm
  bool alternate_screen = false;    // the terminal has smcup
  bool keep_last = false;           // the last paint is the screen the program leaves

  bool suspended = false;
  bool bright_colours = false;  // foregrounds 8 to 15 are colours of their own
  bool colours = false;
  std::string set_shape;                          // terminfo Ss, "" when the terminal has none
  std::optional<Page> painted;                    // the cells as the terminal shows them
  std::optional<CursorState> cursor_shown;        // the cursor as the terminal shows it
  int visibility = -1;                            // what curses was last told
  int shape_sent = -1;                            // the last DECSCUSR value sent
  std::optional<std::pair<int, int>> notice_for;  // the size the too-small notice names
  std::unique_ptr<Speaker> speaker;
  double bell_queue_end = -1.0;  // where no speaker: when the queued tones would end
  std::array<struct sigaction, kSignalCount> old_actions{};
  bool input_ready = false;  // the last wait saw the terminal's input ready
  int dry_reads = 0;         // reads in a row that found nothing where input was ready

  void enter();
  void leave();
  void end_modes();
  void emit(std::string_view bytes);
  void send_frame();
  void take_signals();
  void repaint_all();
  void paint_frame(const Screen& screen);
  void show_notice(int rows, int cols);
  [[nodiscard]] short pair_of(int foreground, int background) const;
  void draw_cell(int row, int column, const Cell& cell);
  void set_visibility(int wanted);
};

namespace {
constexpr std::array<int, kSignalCount> kSignals = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                                    SIGTSTP, SIGWINCH, SIGCONT};
}  // namespace

Terminal::Terminal(bool characters) : impl_(std::make_unique<Impl>()) {
  if (::isatty(kIn) == 0 || ::isatty(kOut) == 0) {
    throw std::runtime_error("blv: standard input and output must be a terminal");
  }
  std::setlocale(LC_ALL, "");
  impl_->utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("blv: TERM is not set");
  int status = 0;
  if (::setupterm(term, kOut, &status) != OK) {
    throw std::runtime_error(std::string("blv: unknown terminal type '") + term + "'");
  }
  const bool addressable = !capability("cup").empty();
  impl_->meta_key = has_flag("km");
  ::del_curterm(cur_term);
  impl_->decoder = KeyDecoder(impl_->utf8, kEscWait, impl_->meta_key, characters);
  if (!addressable) {
    throw std::runtime_error(std::string("blv: terminal type '") + term +
                             "' cannot place the cursor");
  }

  ::tcgetattr(kOut, &g_shell_modes);
  g_program_modes = g_shell_modes;
  if (::pipe2(g_wake.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("blv: cannot create a pipe");
  }
  if (Speaker::available()) impl_->speaker = std::make_unique<Speaker>();

  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    const int number = kSignals[i];
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    for (const int other : kSignals) ::sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    if (number == SIGTSTP) {
      action.sa_handler = on_stop_signal;
      ::sigemptyset(&action.sa_mask);
    } else if (number == SIGWINCH) {
      action.sa_handler = on_resize_signal;
    } else if (number == SIGCONT) {
      action.sa_handler = on_continue_signal;
    } else {
      action.sa_handler = on_end_signal;
    }
    ::sigaction(number, &action, &impl_->old_actions[i]);
  }
  if (std::getenv("ESCDELAY") == nullptr) ::set_escdelay(25);
}

Terminal::~Terminal() {
  impl_->speaker.reset();
  impl_->leave();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &impl_->old_actions[i], nullptr);
  }
  set_modes(kOut, g_shell_modes);
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void Terminal::Impl::enter() {
  // Curses gets a descriptor of its own: it sets the terminal up through it,
  // and afterwards the descriptor is made a memory file (below).
  const int own = ::fcntl(kOut, F_DUPFD_CLOEXEC, 3);
  curses_out = own < 0 ? nullptr : ::fdopen(own, "w");
  if (curses_out == nullptr) {
    if (own >= 0) ::close(own);
    throw std::runtime_error("cannot start full-screen mode on this terminal");
  }
  curses = ::newterm(nullptr, curses_out, stdin);
  if (curses == nullptr) {
    std::fclose(curses_out);
    curses_out = nullptr;
    throw std::runtime_error("cannot start full-screen mode on this terminal");
  }
  ::set_term(curses);
  ::cbreak();  // Ctrl+C, Ctrl+Z and Ctrl+\ stay signals
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);
  ::keypad(stdscr, TRUE);
  // Pending input must not cut a frame short: a frame is always whole.
  ::typeahead(-1);
  input = ::newpad(1, 1);
  ::keypad(input, TRUE);
  ::nodelay(input, TRUE);
  // Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O are keys, not terminal controls.
  termios modes{};
  ::tcgetattr(kOut, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  ::tcsetattr(kOut, TCSANOW, &modes);
  ::def_prog_mode();
  g_program_modes = modes;

  // From here on curses writes into memory; send_frame() passes it on.
  const int frame_file = ::memfd_create("blv-frame", MFD_CLOEXEC);
  if (frame_file >= 0) {
    std::fflush(curses_out);
    ::dup2(frame_file, own);
    ::close(frame_file);
    // Until it has once left full-screen mode and come back, curses flushes
    // at every cursor move. It does both here, in memory, and only the coming
    // back is kept, so it gathers a whole frame before it writes.
    ::endwin();
    ::ftruncate(own, 0);
    ::lseek(own, 0, SEEK_SET);
    ::doupdate();
  }

  // Outside UTF-8 the meta bit is Alt; in UTF-8 asking for it would make xterm
  // send Alt+letter as a UTF-8 character instead of Esc and the letter.
  meta_enter = utf8 ? "" : sendable(capability("smm"));
  meta_leave = utf8 ? "" : sendable(capability("rmm"));
  if (!utf8) ::meta(input, TRUE);

  if (::has_colors()) {
    ::start_color();
    colours = COLOR_PAIRS >= 64 && COLORS >= 8;
    bright_colours = colours && COLORS >= 16 && COLOR_PAIRS > 128;
    const bool direct = direct_colour();
    if (colours) {
      const int foregrounds = bright_colours ? 16 : 8;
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

  set_shape = capability("Ss");
  // DECSCUSR 0 is the user's own cursor style; Se is often a fixed one.
  g_shape_reset.set(set_shape.empty() ? "" : sendable(::tiparm(set_shape.c_str(), 0)));
  cursor_shown_again = sendable(capability("cnorm"));
  alternate_screen = !capability("smcup").empty();
  // CAN first: it ends any sequence a signal may have cut in two.
  g_leave.set("\x18" + sendable(capability("sgr0")) + cursor_shown_again +
              sendable(capability("rmkx")) + meta_leave + sendable(capability("rmcup")) +
              cursor_shown_again);
  g_enter.set(sendable(capability("smcup")) + sendable(capability("smkx")) + meta_enter);
  g_full_screen = 1;
}

void Terminal::Impl::leave() {
  if (curses == nullptr) return;
  if (!suspended) {
    if (shape_sent >= 0 && g_shape_changed != 0) emit(g_shape_reset.view());
    ::endwin();
    end_modes();
    // Without an alternate screen the last screen is what stays: the cursor
    // goes back to where the program left it, not where curses parks it.
    if (keep_last && !alternate_screen && cursor_shown) {
      emit(sendable(
          ::tiparm(capability("cup").c_str(), cursor_shown->row - 1, cursor_shown->column - 1)));
    }
    send_frame();
  }
  g_full_screen = 0;
  g_shape_changed = 0;
  ::delwin(input);
  ::delscreen(curses);
  std::fclose(curses_out);
  curses = nullptr;
  input = nullptr;
  curses_out = nullptr;
}

// What curses's end of full-screen mode leaves set: the meta mode, and the
// cursor's visibility on terminals whose leaving of the alternate screen
// restores the cursor saved on entering it (the cursor is shown again).
void Terminal::Impl::end_modes() {
  emit(meta_leave);
  emit(cursor_shown_again);
}

void Terminal::Impl::emit(std::string_view bytes) {
  std::fflush(curses_out);
  const int fd = ::fileno(curses_out);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Sends what curses (and emit) wrote since the last frame, in one write.
void Terminal::Impl::send_frame() {
  if (curses_out == nullptr) return;
  const int fd = ::fileno(curses_out);
  const off_t size = ::lseek(fd, 0, SEEK_CUR);
  if (size <= 0) return;  // nothing, or curses writes to the terminal itself
  frame.resize(static_cast<std::size_t>(size));
  const ssize_t got = ::pread(fd, frame.data(), frame.size(), 0);
  ::ftruncate(fd, 0);
  ::lseek(fd, 0, SEEK_SET);
  if (got > 0) write_all(frame.data(), static_cast<std::size_t>(got));
}

short Terminal::Impl::pair_of(int foreground, int background) const {
  // 7 on 0 is pair 0 where the terminal has too few pairs for all 128.
  const int n = foreground * 8 + background;
  if (bright_colours) return static_cast<short>(n + 1);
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
  const std::array<wchar_t, CCHARW_MAX + 1> text = cell_text(cell, utf8);
  attr_t attributes = A_NORMAL;
  short pair = 0;
  const int foreground = cell.colour.foreground;
  if (cell.colour.blink) attributes |= A_BLINK;
  if (colours) {
    if (foreground >= 8 && !bright_colours) attributes |= A_BOLD;
    pair = pair_of(bright_colours ? foreground : foreground & 7, cell.colour.background);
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
  if (visibility == wanted) return;
  ::curs_set(wanted);
  visibility = wanted;
}

// Takes the news the signal handlers left: a new size, or a continue after a stop.
void Terminal::Impl::take_signals() {
  std::array<char, 64> drain{};
  while (::read(g_wake[0], drain.data(), drain.size()) > 0) {
  }
  if (g_resized != 0) {
    g_resized = 0;
    winsize size{};
    if (::ioctl(kOut, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      ::resize_term(size.ws_row, size.ws_col);
    }
    repaint_all();
  }
  if (g_continued != 0) {
    g_continued = 0;
    // The handler showed the cursor; curses does not know.
    if (visibility >= 0) {
      const int wanted = visibility;
      set_visibility(wanted == 0 ? 1 : 0);
      set_visibility(wanted);
    }
    repaint_all();
  }
}

void Terminal::Impl::repaint_all() {
  ::werase(stdscr);
  ::clearok(curscr, TRUE);
  painted.reset();
  cursor_shown.reset();
  notice_for.reset();
  shape_sent = -1;
}

void Terminal::Impl::show_notice(int rows, int cols) {
  if (notice_for == std::pair{rows, cols}) return;
  const std::array<std::string, 3> text = {
      "Terminal too small.", "Needed: " + std::to_string(kColumns) + " x " + std::to_string(kRows),
      "Now:    " + std::to_string(cols) + " x " + std::to_string(rows)};
  ::werase(stdscr);
  ::wattrset(stdscr, A_NORMAL);
  for (int i = 0; i < rows && i < static_cast<int>(text.size()); ++i) {
    ::mvwaddnstr(stdscr, i, 0, text[static_cast<std::size_t>(i)].c_str(), cols);
  }
  ::wmove(stdscr, 0, 0);
  set_visibility(0);
  ::wnoutrefresh(stdscr);
  ::doupdate();
  notice_for = std::pair{rows, cols};
  painted.reset();
  cursor_shown.reset();
}

void Terminal::paint(const Screen& screen) {
  Impl& t = *impl_;
  if (t.suspended) return;
  if (t.curses == nullptr) t.enter();
  t.paint_frame(screen);
  t.send_frame();
}

void Terminal::paint_last(const Screen& screen) {
  paint(screen);
  impl_->keep_last = true;
}

void Terminal::repaint() {
  if (impl_->curses != nullptr) impl_->repaint_all();
}

void Terminal::Impl::paint_frame(const Screen& screen) {
  take_signals();

  const int rows = ::getmaxy(stdscr);
  const int cols = ::getmaxx(stdscr);
  if (rows < kRows || cols < kColumns) {
    show_notice(rows, cols);
    return;
  }
  if (notice_for) repaint_all();

  bool changed = false;
  const Page& page = screen.page(0);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const auto ur = static_cast<std::size_t>(r);
      const auto uc = static_cast<std::size_t>(c);
      const Cell& cell = page[ur][uc];
      if (painted && (*painted)[ur][uc] == cell) continue;
      changed = true;
      if (cell.part == CellPart::kRightHalf && c > 0 && drawn_wide(page[ur][uc - 1], utf8)) {
        // The left half covers this one; drawn again if it did not change itself.
        if (painted && (*painted)[ur][uc - 1] == page[ur][uc - 1]) {
          draw_cell(r, c - 1, page[ur][uc - 1]);
        }
        continue;
      }
      draw_cell(r, c, cell);
    }
  }
  if (changed) painted = page;

  const CursorLook& look = screen.look();
  const CursorState wanted{
      screen.shown_row(), screen.shown_column(), look.shown,
      !(look.start_line <= look.stop_line && look.stop_line - look.start_line <= 1)};
  if (!changed && cursor_shown == wanted) return;

  // Showing the cursor (cnorm) may reset its blinking, so the shape follows it.
  if (wanted.shown && visibility != 1) shape_sent = -1;
  set_visibility(wanted.shown ? 1 : 0);
  if (wanted.shown && !set_shape.empty()) {
    const int style = wanted.block ? 1 : 3;  // blinking block or underline, as a PC cursor
    if (style != shape_sent) {
      emit(sendable(::tiparm(set_shape.c_str(), style)));
      shape_sent = style;
      g_shape_changed = 1;
    }
  }
  ::wmove(stdscr, wanted.row - 1, wanted.column - 1);
  ::wnoutrefresh(stdscr);
  ::doupdate();
  cursor_shown = wanted;
}

std::string Terminal::read_key() {
  Impl& t = *impl_;
  if (t.curses == nullptr || t.suspended) return "";
  // While the too-small notice is up the user sees nothing of the program,
  // so keys stay unread until the screen can be shown.
  if (t.notice_for) return "";
  const double now = monotonic_now();
  bool got = false;
  for (int c = ::wgetch(t.input); c != ERR; c = ::wgetch(t.input)) {
    got = true;
    if (c == KEY_RESIZE) {
      g_resized = 1;  // repainted at the next paint
    } else if (c >= 0 && c < 256) {
      t.decoder.feed_byte(static_cast<std::uint8_t>(c), now);
    } else {
      t.decoder.feed_key(term_key(c), now);
    }
  }
  if (got || !t.input_ready) {
    t.dry_reads = 0;
  } else if (++t.dry_reads == 1) {
    // The terminal said input was there and none could be read: another
    // process group holds the terminal (an interpreter that died without
    // giving it back). Taking it back clears that; an error that stays is the
    // terminal gone, and ends the program as a hang-up does, never a spin.
    static_cast<void>(console::take_foreground(kIn));
  } else if (t.dry_reads > kDryReadLimit) {
    on_end_signal(SIGHUP);
  }
  t.input_ready = false;
  return t.decoder.pop(monotonic_now());
}

void Terminal::wait(std::optional<double> deadline) {
  Impl& t = *impl_;
  if (g_resized != 0 || g_continued != 0) return;
  std::optional<double> until = deadline;
  const bool holding_keys = t.notice_for.has_value();
  if (const std::optional<double> key_due = t.decoder.deadline(); key_due && !holding_keys) {
    if (!until || *key_due < *until) until = key_due;
  }
  int milliseconds = -1;
  if (until) {
    const double left = std::ceil((*until - monotonic_now()) * 1000.0);
    milliseconds = left <= 0 ? 0 : left >= INT_MAX ? INT_MAX : static_cast<int>(left);
  }
  // Keys held back: the terminal is watched for a hang-up only.
  std::array<pollfd, 2> fds = {pollfd{g_wake[0], POLLIN, 0},
                               pollfd{kIn, static_cast<short>(holding_keys ? 0 : POLLIN), 0}};
  const bool reading = t.curses != nullptr && !t.suspended;
  const int ready = ::poll(fds.data(), reading ? 2 : 1, milliseconds);
  if (ready > 0 && reading && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    // The terminal is gone: end as a hang-up does, not spin on it.
    on_end_signal(SIGHUP);
  }
  if (ready > 0 && reading && (fds[1].revents & POLLIN) != 0) t.input_ready = true;
}

double Terminal::monotonic_seconds() {
  return monotonic_now();
}

double Terminal::time_of_day_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

void Terminal::bell() {
  if (impl_->curses != nullptr && !impl_->suspended) {
    ::beep();
    impl_->send_frame();
  } else {
    write_all("\a", 1);
  }
}

void Terminal::tone(double hertz, double seconds) {
  Impl& t = *impl_;
  if (t.speaker) {
    t.speaker->play(hertz, seconds);
    return;
  }
  // Without a speaker, the tones of one queue are one bell.
  const double now = monotonic_now();
  if (now >= t.bell_queue_end) {
    bell();
    t.bell_queue_end = now;
  }
  t.bell_queue_end += seconds;
}

void Terminal::suspend() {
  Impl& t = *impl_;
  if (t.curses == nullptr || t.suspended) return;
  if (t.shape_sent >= 0 && g_shape_changed != 0) {
    t.emit(g_shape_reset.view());
  }
  g_shape_changed = 0;
  ::endwin();
  t.end_modes();
  t.send_frame();
  // Curses cannot set modes through its memory file: the user's are put back here.
  set_modes(kOut, g_shell_modes);
  g_full_screen = 0;
  g_ignore_interrupt = 1;
  t.suspended = true;
}

void Terminal::resume() {
  Impl& t = *impl_;
  if (!t.suspended) return;
  t.suspended = false;
  set_modes(kOut, g_program_modes);
  t.emit(t.meta_enter);
  g_ignore_interrupt = 0;
  g_full_screen = 1;
  g_resized = 1;  // the terminal may have changed size meanwhile; every cell is painted afresh
  t.visibility = -1;
}

}  // namespace blv::terminal
