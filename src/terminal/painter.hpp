#pragma once
// The real terminal: the only code that includes curses. It projects the screen
// model onto the terminal lazily (the changed cells, once, before a wait),
// reads and decodes the keyboard, sounds the bell and tones, and owns every
// change it makes to the terminal, describing each once (console's
// TerminalChanges) and giving each back on every way out: normal end, error
// stop and signals (Ctrl+C, SIGTERM, SIGHUP and every other signal that ends
// a program end it at once with the terminal restored; Ctrl+Z and the other
// stops suspend it, and it resumes with a repaint).
//
// Full-screen mode is entered at the first paint, so a program that never
// draws never touches the terminal.

#include <memory>
#include <optional>
#include <string>

#include "console/backend.hpp"

namespace blv::terminal {

class Terminal final : public console::Backend {
 public:
  // Checks that standard input and output are terminals and that TERM names a
  // terminal curses knows; otherwise throws std::runtime_error with a one-line
  // message for standard error. Installs the signal handlers.
  // characters: a printed character beyond ASCII that the terminal sends (in
  // a UTF-8 locale) is a key, its UTF-8 text; otherwise it is dropped.
  explicit Terminal(bool characters = false);
  ~Terminal() override;

  void paint(const console::Screen& screen) override;
  void paint_last(const console::Screen& screen) override;
  void repaint() override;
  console::Key read_key() override;
  void wait(std::optional<double> deadline) override;
  std::optional<double> held_input_due() override;
  double monotonic_seconds() override;
  void bell() override;
  void tone(double hertz, double seconds) override;
  void suspend() override;
  void resume() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace blv::terminal
