#pragma once
// What the program has changed on the terminal, as one description that every
// way out gives back: the normal end, the error stop and its key wait, each
// signal that ends or stops the program, and the interpreter's time on the
// terminal. The real terminal fills it in once at start, as plain bytes and
// modes, so that this side needs no terminal library, and a signal handler
// gives the terminal back with write() and tcsetattr() alone.

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace blv::console {

// Bytes kept where a signal handler can reach them without allocating.
template <std::size_t N>
class FixedBytes {
 public:
  // Keeps text; what does not fit is cut off (the capacity is chosen so that
  // no terminal's strings come near it).
  void set(std::string_view text) noexcept {
    size_ = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < size_; ++i) data_[i] = text[i];
  }
  [[nodiscard]] std::string_view view() const noexcept { return {data_.data(), size_}; }

 private:
  std::array<char, N> data_{};
  std::size_t size_ = 0;
};

struct TerminalChanges {
  // Found and worked out once, at start.
  termios found{};  // the modes found at start
  bool have_modes = false;
  // Leaves full-screen mode: the attributes and colours back, the cursor shown, keypad and meta
  // modes off, the alternate screen left (and the cursor shown again where leaving it restores an
  // older cursor).
  FixedBytes<512> leave;
  FixedBytes<128> enter;       // enters full-screen mode again: alternate screen, keypad, meta
  FixedBytes<64> shape_reset;  // the user's own cursor shape

  // What holds now. The program changes it through hold() and release();
  // the signal handlers only read it.
  termios held{};                                // the modes the program keeps the terminal in
  volatile std::sig_atomic_t holding = 0;        // the terminal is in the held modes
  volatile std::sig_atomic_t full_screen = 0;    // and in full-screen mode
  volatile std::sig_atomic_t shape_changed = 0;  // a cursor shape of ours was sent
  // The terminal is as the program holds it: not given back since it was
  // last taken (a stop gives it back, the continue takes it again).
  volatile std::sig_atomic_t taken = 0;
};

// The one description of the program's terminal.
[[nodiscard]] TerminalChanges& terminal_changes() noexcept;

// The program keeps the terminal in modes, in full-screen mode or not, from
// now on (it is about to set them); what a handler reads of it is whole at
// every moment.
void hold(const termios& modes, bool full_screen) noexcept;
// The program keeps nothing of the terminal any more (the modes are the
// user's, or another program's).
void release() noexcept;

// Async-signal-safe. Gives back what the description says was changed on
// the terminal at fd (full-screen mode left, the user's cursor shape, the
// modes found at start); nothing when the program holds none of it, has given
// it back already, or is in the terminal's background (where the terminal is
// another job's). The description still says what was held, so that
// take_terminal_again can take it again after a stop. True when it gave
// something back.
bool give_terminal_back(int fd) noexcept;
// The same from a signal handler, which may have cut one of the program's
// sequences in two: a CAN ends that first.
bool give_terminal_back_from_signal(int fd) noexcept;
// Async-signal-safe: the held modes, and full-screen mode where it was held;
// nothing in the terminal's background. True when it took the terminal.
bool take_terminal_again(int fd) noexcept;

}  // namespace blv::console
