#pragma once
// The console without a terminal, for the unit tests of every layer: the screen
// model in memory, keys from a script, and a clock that moves only when the
// program waits. A wait with no key left in the script and no deadline ends
// the test with ScriptExhausted instead of hanging.

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // Each key becomes readable once the fake monotonic clock reaches at.
  void push_key(console::Key key, double at = 0.0);
  void push_keys(std::initializer_list<console::Key> keys);
  [[nodiscard]] std::size_t keys_left() const { return keys_.size(); }

  void paint(const console::Screen& screen) override;
  void repaint() override { ++repaints; }
  console::Key read_key() override;
  void wait(std::optional<double> deadline) override;
  double monotonic_seconds() override { return now; }
  void bell() override { ++bells; }
  void tone(double hertz, double seconds) override { tones.push_back({hertz, seconds}); }
  void suspend() override;
  void resume() override;

  double now = 0.0;  // the fake monotonic clock, in seconds
  int bells = 0;
  int paints = 0;
  int repaints = 0;
  int suspends = 0;
  int resumes = 0;
  std::vector<Tone> tones;
  // Called between suspend and resume (the shell escape's program runs there).
  std::function<void()> while_suspended;

 private:
  std::deque<std::pair<console::Key, double>> keys_;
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
using console::Key;
inline constexpr Key kEsc = console::keys::kEsc;
inline constexpr Key kEnter = console::keys::kEnter;
inline constexpr Key kBackspace = console::keys::kBackspace;
// The keys that type text, one per character.
[[nodiscard]] std::vector<Key> typed(std::string_view text);

}  // namespace blv::testing

namespace blv::console {
// How a failed expectation shows a key: 'a', or the extended code.
void PrintTo(Key key, std::ostream* out);
}  // namespace blv::console

namespace blv::testing {}  // namespace blv::testing
