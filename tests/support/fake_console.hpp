#pragma once
// The console without a terminal, for the unit tests of every layer: the screen
// model in memory, keys from a script, and a clock that moves only when the
// program waits. A wait with no key left in the script and no deadline ends
// the test with ScriptExhausted instead of hanging.

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.hpp"
#include "console/console.hpp"
#include "console/screen.hpp"

namespace blv::testing {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waited for a key the script does not have") {}
};

struct Tone {
  double hertz;
  double seconds;
};

class FakeBackend final : public console::Backend {
 public:
  // Keys as read_key gives them ("a", "\r", console::extended_key(scan)); each
  // becomes readable once the fake monotonic clock reaches at.
  void push_key(std::string key, double at = 0.0);
  void push_keys(std::initializer_list<std::string> keys);
  [[nodiscard]] std::size_t keys_left() const { return keys_.size(); }

  void paint(const console::Screen& screen) override;
  void repaint() override { ++repaints; }
  std::string read_key() override;
  void wait(std::optional<double> deadline) override;
  double monotonic_seconds() override { return now; }
  double time_of_day_seconds() override { return time_of_day_start + now; }
  void bell() override { ++bells; }
  void tone(double hertz, double seconds) override { tones.push_back({hertz, seconds}); }
  void suspend() override;
  void resume() override;

  double now = 0.0;                     // the fake monotonic clock, in seconds
  double time_of_day_start = 12 * 3600.0;  // noon, so no test crosses midnight by accident
  int bells = 0;
  int paints = 0;
  int repaints = 0;
  int suspends = 0;
  int resumes = 0;
  std::vector<Tone> tones;
  // Called between suspend and resume (the shell escape's program runs there).
  std::function<void()> while_suspended;

 private:
  std::deque<std::pair<std::string, double>> keys_;
};

// A fake backend connected as the console for the lifetime of the object.
class FakeConsole {
 public:
  FakeConsole() : session_(backend) {}
  FakeBackend backend;
  [[nodiscard]] console::Screen& screen() { return console::screen(); }

 private:
  console::ConsoleSession session_;
};

// Shorthands for scripted keys.
[[nodiscard]] std::string key_of(int scan_code);  // extended key
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\b";

}  // namespace blv::testing
