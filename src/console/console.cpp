// The one console of the process: the screen model, the backend it is shown
// on, and the keys read ahead of the program. This is the only state of the
// program that is global, so that the screens can be written with the plain
// console operations; a ConsoleSession sets it up and takes it down.

#include "console/console.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

#include "console/error.hpp"

namespace blv::console {
namespace {

constexpr double kTicksPerSecond = 18.2;

struct State {
  explicit State(Backend& b) : backend(b) {}
  Backend& backend;
  Screen screen;
  std::deque<Key> keys;  // read from the backend ahead of the program
  int bells = 0;         // beeps not yet sounded
};

std::unique_ptr<State> g_state;

State& state() {
  if (!g_state) throw std::logic_error("console used without a ConsoleSession");
  return *g_state;
}

constexpr Key kCtrlL{'\x0c'};

// The backend's next key. Ctrl+L is no key of any screen: it is taken here,
// before any screen can see it, and makes the next paint write every cell.
Key next_key(State& s) {
  for (;;) {
    const Key key = s.backend.read_key();
    if (key != kCtrlL) return key;
    s.backend.repaint();
  }
}

// Moves every key the backend has into the read-ahead queue, so that a sleep
// is not woken again and again by keys the program has not asked for yet.
void drain_keys(State& s) {
  for (Key key = next_key(s); !key.empty(); key = next_key(s)) s.keys.push_back(key);
}

}  // namespace

ConsoleSession::ConsoleSession(Backend& backend) {
  if (g_state) throw std::logic_error("a ConsoleSession is already open");
  g_state = std::make_unique<State>(backend);
}

ConsoleSession::~ConsoleSession() {
  g_state.reset();
}

Screen& screen() {
  return state().screen;
}

void clear_screen() {
  screen().clear_screen();
}
void set_colour(std::optional<int> foreground, std::optional<int> background) {
  screen().set_colour(foreground, background);
}
void move_cursor(std::optional<int> row, std::optional<int> column, std::optional<int> shown,
                 std::optional<int> start_line, std::optional<int> stop_line) {
  screen().move_cursor(row, column, shown, start_line, stop_line);
}
int cursor_row() {
  return screen().cursor_row();
}
int cursor_column() {
  return screen().cursor_column();
}
void put_text(std::string_view text, Ending ending) {
  screen().put_text(text, ending);
}
void put_glyphs(std::string_view text, Ending ending, Reading reading) {
  screen().put_glyphs(text, ending, reading);
}
void put_number(std::int64_t value, Ending ending) {
  screen().put_number(value, ending);
}
void copy_page(int source, int destination) {
  screen().copy_page(source, destination);
}

Key read_key() {
  State& s = state();
  if (s.keys.empty()) return next_key(s);
  const Key key = s.keys.front();
  s.keys.pop_front();
  return key;
}

Key wait_key() {
  State& s = state();
  for (;;) {
    const Key key = read_key();
    if (!key.empty()) return key;
    paint();
    s.backend.wait(std::nullopt);
  }
}

bool wait_for_key_until(double deadline) {
  State& s = state();
  for (;;) {
    drain_keys(s);
    if (!s.keys.empty()) return true;
    if (s.backend.monotonic_seconds() >= deadline) return false;
    paint();
    s.backend.wait(deadline);
  }
}

void settle_keys() {
  State& s = state();
  drain_keys(s);
  for (std::optional<double> due = s.backend.held_input_due(); due;
       due = s.backend.held_input_due()) {
    paint();
    s.backend.wait(*due);
    drain_keys(s);
  }
}

bool take_waiting_key(Key key) {
  State& s = state();
  drain_keys(s);
  const auto found = std::find(s.keys.begin(), s.keys.end(), key);
  if (found == s.keys.end()) return false;
  s.keys.erase(found);
  return true;
}

void sleep_until(double deadline) {
  State& s = state();
  while (s.backend.monotonic_seconds() < deadline) {
    paint();
    drain_keys(s);
    s.backend.wait(deadline);
  }
}

void paint() {
  State& s = state();
  s.bells += s.screen.take_bells();
  s.backend.paint(s.screen);
  for (; s.bells > 0; --s.bells) s.backend.bell();
}

void paint_last() {
  State& s = state();
  s.bells += s.screen.take_bells();
  s.backend.paint_last(s.screen);
  for (; s.bells > 0; --s.bells) s.backend.bell();
}

void beep() {
  ++state().bells;
}

void tone(double hertz, double ticks) {
  if ((hertz >= 1 && hertz <= 36) || ticks < 0) error_stop(message::kIllegalFunctionCall);
  state().backend.tone(hertz, ticks / kTicksPerSecond);
}

double monotonic_seconds() {
  return state().backend.monotonic_seconds();
}

void suspend_terminal() {
  paint();
  state().backend.suspend();
}

void resume_terminal() {
  State& s = state();
  s.backend.resume();
  s.backend.paint(s.screen);
}

}  // namespace blv::console
