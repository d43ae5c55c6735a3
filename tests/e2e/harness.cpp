// The pseudo-terminal and the libvterm screen behind PtySession. The test keeps
// the terminal's slave side open itself, so the terminal, and its modes, live
// on after the program has ended, and the modes it gave back can be read.

#include "e2e/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace blv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the lead byte from the top bits and gives each following byte six more. U+00E9 falls in
// the two-byte range: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
std::string utf8_of(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The default test has to come first: libvterm marks a default colour with a flag beside its type,
// so a default colour is also an indexed or a direct one.
int palette_index(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // a direct colour: no palette index
}

// A terminal may take only part of the bytes, so the loop drops what was written and goes on with
// the rest. A write of 0 counts as a failure, which keeps the loop from spinning. Empty bytes
// write nothing and succeed.
void write_fully(int fd, std::string_view bytes, const char* failure) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(failure);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// libvterm's callbacks get a raw pointer to this struct as their user argument, so it must stay at
// one address while vt lives.
struct PtySession::State {
  int master = -1;
  int slave = -1;
  pid_t child = -1;
  // Empty until wait_exit has reaped the child. Once it is set, the pid may belong to another
  // process and must not be signalled or waited for.
  std::optional<int> status;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;
  bool alternate = false;
  bool cursor_visible = true;
  CursorShape shape = CursorShape::kBlock;
  VTermPos cursor{0, 0};
  int bells = 0;
  termios initial{};

  // Reads what is there within milliseconds; false when nothing came.
  bool pump(int milliseconds) {
    if (master < 0) {
      ::poll(nullptr, 0, milliseconds);  // hung up: nothing comes, but time passes
      return false;
    }
    pollfd fd{master, POLLIN, 0};
    // A timeout and an interrupted poll both count as nothing having come.
    if (::poll(&fd, 1, milliseconds) <= 0) return false;
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0) return false;
    output.append(buffer.data(), static_cast<std::size_t>(n));
    // The callbacks below run inside this call, so cursor, bells, shape and the answers to queries
    // are up to date when pump returns.
    vterm_input_write(vt, buffer.data(), static_cast<std::size_t>(n));
    return true;
  }

  // Runs in the middle of vterm_input_write. A failed write gives up the rest of the reply quietly
  // instead of throwing through libvterm's C frames.
  static void answer(const char* bytes, std::size_t length, void* user) {
    // The terminal's replies to the program's queries.
    auto* self = static_cast<State*>(user);
    while (length > 0) {
      const ssize_t n = ::write(self->master, bytes, length);
      if (n <= 0) return;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }

  // Returns 1 even for properties it does not record, since libvterm takes 0 as a refusal and
  // leaves the property unchanged.
  static int on_prop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<State*>(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN:
        self->alternate = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self->shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::kUnderline
                      : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBar
                                                                         : CursorShape::kBlock;
        break;
      default:
        break;
    }
    return 1;
  }

  // The position counts from 0; cursor_row and cursor_column add the 1.
  static int on_move(VTermPos position, VTermPos, int, void* user) {
    static_cast<State*>(user)->cursor = position;
    return 1;
  }

  static int on_bell(void* user) {
    ++static_cast<State*>(user)->bells;
    return 1;
  }
};

namespace {

// Runs between fork and execve and never returns. It leaves by _exit, so exit handlers and stdio
// buffers copied from the test are not run or flushed twice. Status 126 means the setup failed,
// 127 that execve did; wait_exit reports them like a status of the program's own.
[[noreturn]] void run_child(const PtyOptions& options, int slave) {
  // Makes the slave the controlling terminal of a new session and puts it on descriptors 0 to 2,
  // so closing from 3 upwards must come after it.
  if (::login_tty(slave) != 0) ::_exit(126);
  // The program starts with the terminal alone, as a terminal window starts
  // it, whatever the test runner had open.
  ::close_range(3, ~0U, 0);
  // Blocked and ignored signals stay so across execve; without these resets the program would
  // inherit the test runner's.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGPIPE}) {
    ::signal(number, SIG_DFL);
  }
  // A relative program path is looked up after this change of directory.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);

  std::vector<std::string> environment = {"TERM=" + options.term};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  // An entry of the options replaces a base entry of the same name.
  for (const std::string& entry : options.environment) {
    // The name keeps its '=', so "LANG=C" removes "LANG=..." but not "LANGUAGE=...". Of two
    // entries with the same name in the options, the later wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  // These pointers lead into the strings of environment, which must not change from here on.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> arguments = {options.program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  ::execve(options.program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace

PtySession::PtySession(PtyOptions options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  winsize size{};
  // Each dimension falls back separately, and 0 counts as a given size: rows 25 with reported_rows
  // 0 tells the program 0 while the emulator keeps 25.
  size.ws_row = static_cast<unsigned short>(options.reported_rows >= 0 ? options.reported_rows
                                                                       : options.rows);
  size.ws_col = static_cast<unsigned short>(options.reported_columns >= 0 ? options.reported_columns
                                                                          : options.columns);
  if (::openpty(&s.master, &s.slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  ::tcgetattr(s.slave, &s.initial);
  s.vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, State::answer, &s);
  s.screen = vterm_obtain_screen(s.vt);
  // Without this libvterm refuses the switch to the alternate screen, and on_prop would not hear
  // of it.
  vterm_screen_enable_altscreen(s.screen, 1);
  // Static because libvterm keeps the pointer. The slots go by position: cursor movement is third,
  // properties fourth, the bell fifth.
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, State::on_move, State::on_prop, State::on_bell, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(s.screen, &callbacks, &s);
  // Comes after the callbacks are set, so the properties the reset establishes reach State too.
  vterm_screen_reset(s.screen, 1);

  s.child = ::fork();
  if (s.child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (s.child == 0) {
    ::close(s.master);
    run_child(options, s.slave);
  }
  ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(s.slave, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
  State& s = *state_;
  // A child already reaped is left alone. The wait after SIGKILL leaves no zombie behind.
  if (s.child > 0 && !s.status) {
    ::kill(s.child, SIGKILL);
    int status = 0;
    ::waitpid(s.child, &status, 0);
  }
  if (s.master >= 0) ::close(s.master);
  ::close(s.slave);
  // Frees the screen as well, which belongs to vt.
  vterm_free(s.vt);
}

// The bytes pass through the terminal's input modes like typed keys, so 0x03 raises SIGINT while
// the modes have signals on. Throws after hang_up.
void PtySession::send(std::string_view bytes) {
  write_fully(state_->master, bytes, "write to the terminal failed");
}

// The bytes come back through pump like the program's own, so output() holds them too.
void PtySession::write_outside(std::string_view bytes) {
  write_fully(state_->slave, bytes, "write to the terminal's program side failed");
}

// Needs the master open to find the slave's path, so call it before hang_up. The result keeps
// stty's newline, and is empty when the command cannot be started.
std::string PtySession::stty() const {
  const std::string command = std::string("stty -g -F ") + ::ptsname(state_->master);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
    out += buffer.data();
  }
  ::pclose(pipe);
  return out;
}

bool PtySession::wait_until(const std::function<bool()>& condition, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Takes in all waiting output first, so the condition judges the newest screen. It is tested
    // at least once, even with a bound of 0.
    while (state_->pump(0)) {
    }
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    state_->pump(20);
  }
}

// Text already on the screen satisfies this at once. Rows are joined by '\n', so text that wraps
// over two rows is not found.
bool PtySession::wait_for_text(std::string_view text, double seconds) {
  return wait_until([&] { return this->text().find(text) != std::string::npos; }, seconds);
}

// Each arrival of output starts the quiet period again; 0.3 becomes a poll of 300 ms. The bound is
// checked only between polls.
void PtySession::settle(double quiet, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const int quiet_ms = static_cast<int>(quiet * 1000);
  while (Clock::now() < end && state_->pump(quiet_ms)) {
  }
}

// A wide character fills two columns but adds one glyph, so an offset in the string is not always
// a column.
std::string PtySession::row(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->vt, &rows, &columns);
  std::string out;
  for (int c = 1; c <= columns; ++c) out += cell(row, c).glyph;
  return out;
}

std::string PtySession::text() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->vt, &rows, &columns);
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    if (r > 1) out += '\n';
    out += row(r);
  }
  return out;
}

ScreenCell PtySession::cell(int row, int column) const {
  VTermScreenCell raw{};
  ScreenCell out;
  // A place outside the screen gives a default cell, whose glyph is "" and not " ".
  if (vterm_screen_get_cell(state_->screen, VTermPos{row - 1, column - 1}, &raw) == 0) return out;
  out.glyph = raw.chars[0] == 0 ? " " : "";
  // The right half of a wide character holds no character of its own.
  const bool right_half = raw.chars[0] == static_cast<std::uint32_t>(-1);
  // A cell can hold a base character followed by combining marks; the first 0 ends them.
  for (int i = 0; !right_half && i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
    out.glyph += utf8_of(raw.chars[i]);
  }
  out.foreground = palette_index(raw.fg, true);
  // Looks at the colour's type alone, so a default colour stored as RGB fills foreground_rgb while
  // foreground stays -1. Red 255, green 128, blue 0 give 0xFF8000.
  if (VTERM_COLOR_IS_RGB(&raw.fg)) {
    out.foreground_rgb = (raw.fg.rgb.red << 16) | (raw.fg.rgb.green << 8) | raw.fg.rgb.blue;
  }
  out.background = palette_index(raw.bg, false);
  out.bold = raw.attrs.bold != 0;
  out.blink = raw.attrs.blink != 0;
  out.reverse = raw.attrs.reverse != 0;
  return out;
}

int PtySession::cursor_row() const {
  return state_->cursor.row + 1;
}
int PtySession::cursor_column() const {
  return state_->cursor.col + 1;
}
bool PtySession::cursor_visible() const {
  return state_->cursor_visible;
}
CursorShape PtySession::cursor_shape() const {
  return state_->shape;
}
bool PtySession::alternate_screen() const {
  return state_->alternate;
}
int PtySession::bells() const {
  return state_->bells;
}
const std::string& PtySession::output() const {
  return state_->output;
}

void PtySession::resize(int rows, int columns) {
  report_size(rows, columns);
  vterm_set_size(state_->vt, rows, columns);
}

// The kernel sends SIGWINCH only when the size differs from the one before.
void PtySession::report_size(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(state_->master, TIOCSWINSZ, &size);
}

// Only valid until wait_exit has returned a status, since the pid is free for reuse after that.
void PtySession::signal(int number) {
  ::kill(state_->child, number);
}

void PtySession::hang_up() {
  ::close(state_->master);
  // Tells pump to merely let time pass, and keeps the destructor from closing the descriptor
  // again.
  state_->master = -1;
}

pid_t PtySession::pid() const {
  return state_->child;
}

// Goes on reading while it waits, since a program blocked on a full terminal would never end.
// After nullopt it may be called again, and a known status is returned without another waitpid.
std::optional<int> PtySession::wait_exit(double seconds) {
  State& s = *state_;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!s.status) {
    int status = 0;
    const pid_t done = ::waitpid(s.child, &status, WNOHANG);
    if (done == s.child) {
      // An exit with 3 gives 3; death by SIGKILL gives -9.
      s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    if (Clock::now() >= end) return std::nullopt;
    s.pump(10);
  }
  // The program's last bytes, such as those that leave the alternate screen, may still lie in the
  // terminal after it has ended.
  while (s.pump(0)) {
  }
  return s.status;
}

termios PtySession::modes() const {
  termios modes{};
  ::tcgetattr(state_->slave, &modes);
  return modes;
}

const termios& PtySession::initial_modes() const {
  return state_->initial;
}

// Compares field by field, so padding, the line discipline and the separate speed fields do not
// count.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace blv::testing
