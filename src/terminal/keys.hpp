#pragma once
// Turns what the terminal sends into the keys of read_key. It is fed input and
// the time it arrived, and never reads or sleeps itself, so every sequence and
// the Esc timing can be tested without a terminal.
//
// Input is either a byte or a key that curses has already recognised from the
// terminal's description. Esc followed at once by a letter is Alt with that
// letter; Esc alone becomes a key once the Esc wait has passed; a sequence that
// has no PC key is dropped whole, never delivered in pieces.

#include <cstdint>
#include <deque>
#include <optional>

#include "console/key.hpp"

namespace blv::terminal {

class KeyDecoder {
 public:
  // utf8: bytes 128 to 255 are UTF-8 sequences (dropped whole); otherwise a
  // byte with the meta bit and a letter is Alt with that letter. meta_key (the
  // terminal has a meta key) in UTF-8: a character U+00C0 to U+00FF is that
  // meta byte as the terminal encodes it, so Alt with the letter. characters
  // (in UTF-8): a printed character is a Unicode key instead, whatever
  // meta_key says, and C1 controls are still dropped.
  explicit KeyDecoder(bool utf8, double esc_wait_seconds = 0.025, bool meta_key = false,
                      bool characters = false);

  void feed_byte(std::uint8_t byte, double now);
  // A key that curses has recognised, already turned into the program's; an
  // empty one stands for a key with no PC code, which is dropped.
  void feed_key(console::Key key, double now);
  // The next complete key, or none when none is complete at time now.
  [[nodiscard]] console::Key pop(double now);
  // When a held Esc (or unfinished sequence) turns into a key, if one is held.
  [[nodiscard]] std::optional<double> deadline() const;

 private:
  struct Input {
    int byte;          // 0 to 255, or -1 for a key curses recognised
    console::Key key;  // that key
    double at;
  };
  std::deque<Input> pending_;
  bool utf8_;
  double esc_wait_;
  bool meta_key_;
  bool characters_;
};

}  // namespace blv::terminal
