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
#include <string>

namespace blv::terminal {

// Keys that curses recognises, named without curses.
enum class TermKey {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kBackspace, kEnter,
  kOther,  // a key with no PC code: dropped
};

class KeyDecoder {
 public:
  // utf8: bytes 128 to 255 are UTF-8 sequences (dropped whole, or with
  // characters the key of a printed character, its UTF-8 text); otherwise a
  // byte with the meta bit and a letter is Alt with that letter. meta_key (the
  // terminal has a meta key) in UTF-8: a character U+00C0 to U+00FF is that
  // meta byte as the terminal encodes it, so Alt with the letter.
  explicit KeyDecoder(bool utf8, double esc_wait_seconds = 0.025, bool meta_key = false,
                      bool characters = false);

  void feed_byte(std::uint8_t byte, double now);
  void feed_key(TermKey key, double now);
  // The next complete key, or "" when none is complete at time now.
  [[nodiscard]] std::string pop(double now);
  // When a held Esc (or unfinished sequence) turns into a key, if one is held.
  [[nodiscard]] std::optional<double> deadline() const;

 private:
  struct Input {
    int value;  // 0 to 255 a byte, 256 + TermKey a recognised key
    double at;
  };
  std::deque<Input> pending_;
  bool utf8_;
  double esc_wait_;
  bool meta_key_;
  bool characters_;
};

}  // namespace blv::terminal
