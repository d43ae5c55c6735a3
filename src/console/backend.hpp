#pragma once
// The seam between the console and the world: what the console needs from a
// real terminal (the painter) or from the in-memory stand-in of the tests.
// Everything above the console reaches it only through console.hpp.

#include <optional>

#include "console/key.hpp"

namespace blv::console {

class Screen;

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Shows the model. Called before every wait; writes nothing when nothing changed.
  virtual void paint(const Screen& screen) = 0;
  // Shows the model as the program leaves it: where the terminal has no
  // alternate screen, this is the screen that stays, cursor and all.
  virtual void paint_last(const Screen& screen) { paint(screen); }
  // The next paint writes every cell afresh (the terminal was written to from
  // outside, so what it shows is no longer known).
  virtual void repaint() = 0;
  // The next decoded key, or none; never blocks.
  virtual Key read_key() = 0;
  // Sleeps until a key may be ready or the monotonic deadline has passed
  // (no deadline: until a key). May return early; callers loop.
  virtual void wait(std::optional<double> deadline) = 0;
  // When input that read_key holds back for now (a lone Esc in its wait, a
  // sequence not yet complete) turns into a key or is dropped: its monotonic
  // deadline; none when nothing is held, or while keys are not read at all.
  [[nodiscard]] virtual std::optional<double> held_input_due() { return std::nullopt; }
  // Seconds on a clock that never jumps (the start is arbitrary).
  [[nodiscard]] virtual double monotonic_seconds() = 0;
  virtual void bell() = 0;
  // Queues a tone; never waits.
  virtual void tone(double hertz, double seconds) = 0;
  // Gives the terminal back in its normal mode (full-screen left) for a program
  // that runs on it, and takes it again afterwards with every cell painted afresh.
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

}  // namespace blv::console
