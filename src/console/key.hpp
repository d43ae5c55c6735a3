#pragma once
// A key as every screen sees it: an ordinary character (Enter 13, Esc 27,
// Backspace 8, a letter...), or an extended key given by its PC code (the
// arrows, the function keys, Alt with a letter or a digit, and the keys held
// with Ctrl, Shift or Alt). The terminal's decoder makes them, the console
// queues them, the screens compare them with the names below; nothing else
// spells a key code out.

#include "console/ascii.hpp"

namespace blv::console {

class Key {
 public:
  constexpr Key() = default;  // no key
  constexpr explicit Key(char character) : id_(static_cast<unsigned char>(character)) {}
  [[nodiscard]] static constexpr Key extended(int code) {
    Key key;
    key.id_ = kExtendedBase + code;
    return key;
  }

  // A printed character beyond ASCII that a UTF-8 terminal sends, for the
  // prompts of the UTF-8 reading (no screen acts on it otherwise).
  [[nodiscard]] static constexpr Key unicode(char32_t c) {
    Key key;
    key.id_ = kUnicodeBase + static_cast<int>(c);
    return key;
  }

  [[nodiscard]] constexpr bool empty() const { return id_ == 0; }
  [[nodiscard]] constexpr bool is_extended() const {
    return id_ >= kExtendedBase && id_ < kUnicodeBase;
  }
  // The character of an ordinary key; '\0' for any other key or none.
  [[nodiscard]] constexpr char character() const {
    return id_ < kExtendedBase ? static_cast<char>(id_) : '\0';
  }
  // The character of a Unicode key; 0 for any other key.
  [[nodiscard]] constexpr char32_t unicode() const {
    return id_ >= kUnicodeBase ? static_cast<char32_t>(id_ - kUnicodeBase) : 0;
  }
  // The PC code of an extended key; 0 for an ordinary key or none.
  [[nodiscard]] constexpr int code() const { return is_extended() ? id_ - kExtendedBase : 0; }
  // One number per key, for a switch: a character's code 1 to 255, an
  // extended key 256 and up.
  [[nodiscard]] constexpr int id() const { return id_; }

  friend constexpr bool operator==(Key, Key) = default;

 private:
  static constexpr int kExtendedBase = 256;
  static constexpr int kUnicodeBase = 0x1000;
  int id_ = 0;
};

namespace keys {

inline constexpr Key kBackspace{'\b'}, kTab{'\t'}, kEnter{'\r'}, kEsc{'\x1b'};

inline constexpr Key kHome = Key::extended(71), kUp = Key::extended(72),
                     kPageUp = Key::extended(73), kLeft = Key::extended(75),
                     kRight = Key::extended(77), kEnd = Key::extended(79),
                     kDown = Key::extended(80), kPageDown = Key::extended(81),
                     kInsert = Key::extended(82), kDelete = Key::extended(83);

inline constexpr Key kCtrlLeft = Key::extended(115), kCtrlRight = Key::extended(116),
                     kCtrlEnd = Key::extended(117), kCtrlPageDown = Key::extended(118),
                     kCtrlHome = Key::extended(119), kCtrlPageUp = Key::extended(132),
                     kCtrlUp = Key::extended(141), kCtrlDown = Key::extended(145);

// Function key n (1 to 12), alone and with Shift, Ctrl or Alt. F1 to F10 have
// consecutive codes in each group; F11 and F12 were added to the PC later.
[[nodiscard]] constexpr Key f(int n) {
  return Key::extended(n <= 10 ? 58 + n : 122 + n);
}
[[nodiscard]] constexpr Key shift_f(int n) {
  return Key::extended(n <= 10 ? 83 + n : 124 + n);
}
[[nodiscard]] constexpr Key ctrl_f(int n) {
  return Key::extended(n <= 10 ? 93 + n : 126 + n);
}
[[nodiscard]] constexpr Key alt_f(int n) {
  return Key::extended(n <= 10 ? 103 + n : 128 + n);
}
inline constexpr Key kF1 = f(1), kF10 = f(10), kF11 = f(11), kF12 = f(12);

// Alt with a letter (either case), a digit, '-' or '=': the PC code of that
// key, by the keyboard rows (Q to P 16 to 25, A to L 30 to 38, Z to M 44 to
// 50; 1 to 0 120 to 129, then - and =). No key for any other character.
[[nodiscard]] constexpr Key alt(char c) {
  constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1234567890-="};
  constexpr int kFirst[] = {16, 30, 44, 120};
  const char lower = ascii_lower(c);
  for (int row = 0; row < 4; ++row) {
    for (int at = 0; kRows[row][at] != '\0'; ++at) {
      if (kRows[row][at] == lower) return Key::extended(kFirst[row] + at);
    }
  }
  return Key();
}
inline constexpr Key kAltJ = alt('j');

}  // namespace keys
}  // namespace blv::console
