// The keyboard decoder: what the terminal sends, byte by byte or as keys curses
// has already recognised, turned into the keys of read_key. Sequences are
// parsed by their shape (CSI with its parameters and intermediates, SS3, the
// strings OSC, DCS, APC, PM and SOS, UTF-8, mouse reports), so a sequence the
// decoder does not know, and every reply of the terminal's, is still dropped
// whole: nothing of it ever reaches the program as ordinary keys. The keys
// held with Ctrl, Shift or Alt are read from xterm's modifier parameter (which
// tmux and screen pass on), from the Linux console's and rxvt's own numbers,
// and from Esc or the meta bit before a character.

#include "terminal/keys.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace blv::terminal {
namespace {

namespace keys = console::keys;
using console::Key;

constexpr int kEsc = 27;
constexpr int kBell = 7;
constexpr int kRecognised = -1;  // an input that curses has already made a key
// A control sequence longer than this is noise, not a key or a reply; a
// string (a reply to a query) may be far longer, up to its own bound.
constexpr std::size_t kLongestSequence = 256;
constexpr std::size_t kLongestString = 65536;

enum class Kind { kKey, kDrop, kNeedMore };

struct Result {
  Kind kind;
  std::size_t length;
  Key key;
};

Result key(std::size_t length, Key k) {
  return {Kind::kKey, length, k};
}
Result drop(std::size_t length) {
  return {Kind::kDrop, length, {}};
}
Result need_more() {
  return {Kind::kNeedMore, 0, {}};
}
Result key_or_drop(std::size_t length, Key k) {
  return k.empty() ? drop(length) : key(length, k);
}

bool is_final(int v) {
  return v >= 0x40 && v <= 0x7E;
}
// The parameter and intermediate bytes of a control sequence.
bool is_inner(int v) {
  return v >= 0x20 && v <= 0x3F;
}
bool is_digit(int v) {
  return v >= '0' && v <= '9';
}

// The modifier of xterm's parameter (1 + Shift 1, Alt 2, Ctrl 4); a PC has
// codes for one of them at a time only.
enum class Modifier { kNone, kShift, kAlt, kCtrl, kOther };

Modifier modifier_of(int parameter) {
  switch (parameter) {
    case 1:
      return Modifier::kNone;
    case 2:
      return Modifier::kShift;
    case 3:
      return Modifier::kAlt;
    case 5:
      return Modifier::kCtrl;
    default:
      return Modifier::kOther;
  }
}

// 1 to 12 for a function key, else 0.
int function_number(Key k) {
  for (int n = 1; n <= 12; ++n) {
    if (k == keys::f(n)) return n;
  }
  return 0;
}

// The key with a modifier held, none where a PC has no code for the pair.
Key modified(Key base, Modifier modifier) {
  const int f = function_number(base);
  switch (modifier) {
    case Modifier::kNone:
      return base;
    case Modifier::kShift:
      return f != 0 ? keys::shift_f(f) : Key();
    case Modifier::kAlt:
      return f != 0 ? keys::alt_f(f) : Key();
    case Modifier::kCtrl:
      if (f != 0) return keys::ctrl_f(f);
      if (base == keys::kLeft) return keys::kCtrlLeft;
      if (base == keys::kRight) return keys::kCtrlRight;
      if (base == keys::kUp) return keys::kCtrlUp;
      if (base == keys::kDown) return keys::kCtrlDown;
      if (base == keys::kHome) return keys::kCtrlHome;
      if (base == keys::kEnd) return keys::kCtrlEnd;
      if (base == keys::kPageUp) return keys::kCtrlPageUp;
      if (base == keys::kPageDown) return keys::kCtrlPageDown;
      return {};
    case Modifier::kOther:
      break;
  }
  return {};
}

// The cursor keys, Home and End, which CSI and SS3 end with the same letter,
// and F1 to F4 that xterm sends as SS3, or as CSI once modified; none for
// another final byte.
Key lettered_key(int final_byte) {
  switch (final_byte) {
    case 'A':
      return keys::kUp;
    case 'B':
      return keys::kDown;
    case 'C':
      return keys::kRight;
    case 'D':
      return keys::kLeft;
    case 'H':
      return keys::kHome;
    case 'F':
      return keys::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return keys::f(1 + final_byte - 'P');
    default:
      return {};
  }
}

// The key of CSI n ~ (the VT220 numbering, with rxvt's Home and End).
Key numbered_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return keys::kHome;
    case 4:
    case 8:
      return keys::kEnd;
    case 2:
      return keys::kInsert;
    case 3:
      return keys::kDelete;
    case 5:
      return keys::kPageUp;
    case 6:
      return keys::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return keys::f(1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return keys::f(6 + n - 17);
    case 23:
      return keys::kF11;
    case 24:
      return keys::kF12;
    default:
      return {};
  }
}

// F13 to F20 of the Linux console and rxvt, which are Shift with F3 to F10
// there (Shift with F1 and F2 send F11 and F12 themselves).
Key shifted_numbered_key(int n) {
  static constexpr int kNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (kNumbers[i] == n) return keys::shift_f(3 + i);
  }
  return {};
}

// rxvt's CSI n $: Shift with the key; only F11 and F12 have PC codes with
// Shift (Shift with F1 to F10 send numbers of their own).
Key rxvt_shifted_key(int n) {
  return n == 23 ? keys::shift_f(11) : n == 24 ? keys::shift_f(12) : Key();
}

// Up to two numbers separated by ';', as the keys' sequences have them;
// false for anything else (a private marker, a third number, an empty one
// before a ';').
struct Numbers {
  int count = 0;
  int value[2] = {0, 0};
};
bool parse_numbers(std::string_view params, Numbers& out) {
  out = {};
  if (params.empty()) return true;
  out.count = 1;
  bool digits = false;
  for (const char c : params) {
    if (c == ';') {
      if (!digits || out.count == 2) return false;
      out.count = 2;
      digits = false;
    } else if (is_digit(c)) {
      out.value[out.count - 1] = std::min(out.value[out.count - 1] * 10 + (c - '0'), 9999);
      digits = true;
    } else {
      return false;
    }
  }
  return digits;
}

// The key of CSI params final, none for none (a report, a reply, a key with
// no PC code).
Key csi_key(std::string_view params, int final_byte) {
  Numbers n;
  if (!parse_numbers(params, n)) return {};
  if (final_byte == '~') {
    if (n.count == 1) {
      if (const Key plain = numbered_key(n.value[0]); !plain.empty()) return plain;
      return shifted_numbered_key(n.value[0]);
    }
    if (n.count == 2) return modified(numbered_key(n.value[0]), modifier_of(n.value[1]));
    return {};
  }
  if (final_byte == '^' && n.count == 1) {  // rxvt's keys with Ctrl
    return modified(numbered_key(n.value[0]), Modifier::kCtrl);
  }
  const Key lettered = lettered_key(final_byte);
  if (lettered.empty()) return {};
  const bool function_key = final_byte >= 'P' && final_byte <= 'S';
  // CSI A and CSI 1 A are plain; F1 to F4 come as CSI only with a modifier.
  if (n.count == 0 || (n.count == 1 && n.value[0] == 1)) return function_key ? Key() : lettered;
  if (n.count == 2 && n.value[0] == 1) return modified(lettered, modifier_of(n.value[1]));
  return {};
}

// The key of SS3 params final (cursor keys and F1 to F4 in application mode,
// older xterms' modifiers as a number before the final byte, rxvt's Ctrl with
// the cursor keys, and the keypad in application mode), none for none.
Key ss3_key(std::string_view params, int final_byte) {
  Numbers n;
  if (!parse_numbers(params, n)) return {};
  if (n.count == 1) return modified(lettered_key(final_byte), modifier_of(n.value[0]));
  if (n.count == 2) {
    return n.value[0] == 1 ? modified(lettered_key(final_byte), modifier_of(n.value[1])) : Key();
  }
  if (const Key lettered = lettered_key(final_byte); !lettered.empty()) return lettered;
  switch (final_byte) {
    case 'a':
      return keys::kCtrlUp;
    case 'b':
      return keys::kCtrlDown;
    case 'c':
      return keys::kCtrlRight;
    case 'd':
      return keys::kCtrlLeft;
    case 'M':
      return keys::kEnter;
    case 'X':
      return Key('=');
    default:
      break;
  }
  if (final_byte >= 'j' && final_byte <= 'y') {
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    return Key(kKeypad[static_cast<std::size_t>(final_byte - 'j')]);
  }
  return {};
}

// Alt with the character whose code is plain, from a byte or character with
// the meta bit; none where a PC has no code for it.
Key meta_key_of(int plain) {
  return plain >= 0x20 && plain < 0x7F ? keys::alt(static_cast<char>(plain)) : Key();
}

// The second byte of ESC that opens a string: OSC, DCS, APC, PM and SOS.
bool opens_string(int v) {
  return v == ']' || v == 'P' || v == '_' || v == '^' || v == 'X';
}

// Reads the start of the pending input. Only the inputs that came close
// together count: a gap longer than the Esc wait ends whatever came before
// it, so an Esc typed well before a letter stays an Esc. finished: no more
// input will join the burst, so a prefix is resolved as it stands; never
// kNeedMore then.
template <typename Inputs>
class Scanner {
 public:
  Scanner(const Inputs& in, double esc_wait, bool utf8, bool meta_key, bool characters,
          bool finished)
      : in_(in), utf8_(utf8), meta_key_(meta_key), characters_(characters) {
    size_ = in.empty() ? 0 : 1;
    while (size_ < in.size() && in[size_].at - in[size_ - 1].at <= esc_wait) ++size_;
    finished_ = finished || size_ < in.size();
  }

  Result scan() const {
    const int first = at(0);
    if (first == kRecognised) return key_or_drop(1, in_[0].key);
    if (first == kEsc) return escape();
    if (first >= 128) return utf8_ ? utf8_character() : key_or_drop(1, meta_key_of(first & 0x7F));
    switch (first) {
      case 0:
        return drop(1);
      case 8:
      case 127:
        return key(1, keys::kBackspace);
      case 10:
      case 13:
        return key(1, keys::kEnter);
      default:
        return key(1, Key(static_cast<char>(first)));
    }
  }

 private:
  [[nodiscard]] int at(std::size_t i) const { return in_[i].byte; }
  // What to do when the input ends at i: wait for more, or settle.
  [[nodiscard]] Result cut(Result settled) const { return finished_ ? settled : need_more(); }

  [[nodiscard]] Result escape() const {
    if (size_ == 1) return cut(key(1, keys::kEsc));
    const int second = at(1);
    if (second == '[') return control_sequence();
    if (second == 'O') return ss3();
    if (opens_string(second)) return string();
    if (second >= 0x20 && second < 0x7F) {
      // Alt with a printable key; dropped whole where a PC has no code for it.
      return key_or_drop(2, keys::alt(static_cast<char>(second)));
    }
    return key(1, keys::kEsc);  // Esc, then a key of its own
  }

  // ESC [ parameters intermediates final, with the shapes that are not quite
  // that: the Linux console's F1 to F5 (ESC [ [ A..E), an X10 mouse report
  // (ESC [ M and three raw bytes) and rxvt's keys with Shift (ESC [ n $).
  [[nodiscard]] Result control_sequence() const {
    if (size_ == 2) return cut(drop(2));
    const int third = at(2);
    if (third == '[') {
      if (size_ == 3) return cut(drop(3));
      const int fourth = at(3);
      if (fourth >= 'A' && fourth <= 'E') return key(4, keys::f(1 + fourth - 'A'));
      return is_final(fourth) ? drop(4) : drop(3);
    }
    if (third == 'M') return size_ < 6 ? cut(drop(size_)) : drop(6);
    std::string params;
    for (std::size_t i = 2; i < size_; ++i) {
      const int v = at(i);
      if (i >= kLongestSequence || !(is_inner(v) || is_final(v))) return drop(i);
      if (is_final(v)) return key_or_drop(i + 1, csi_key(params, v));
      if (Numbers n; v == '$' && parse_numbers(params, n) && n.count == 1) {
        return key_or_drop(i + 1, rxvt_shifted_key(n.value[0]));
      }
      params += static_cast<char>(v);
    }
    return cut(drop(size_));
  }

  // ESC O, then digits and ';' for a modifier, then the final byte; ESC O
  // alone, or before a control, is Alt+O.
  [[nodiscard]] Result ss3() const {
    if (size_ == 2) return cut(key(2, keys::alt('o')));
    std::size_t i = 2;
    while (i < size_ && (is_digit(at(i)) || at(i) == ';')) ++i;
    if (i == size_) return cut(drop(size_));
    if (i == 2 && !(at(2) >= 0x20 && at(2) < 0x7F)) return key(2, keys::alt('o'));
    if (!is_final(at(i))) return drop(i);
    std::string params;
    for (std::size_t k = 2; k < i; ++k) params += static_cast<char>(at(k));
    return key_or_drop(i + 1, ss3_key(params, at(i)));
  }

  // OSC, DCS, APC, PM or SOS, up to its terminator: BEL or ESC \. Another Esc
  // ends it before itself. ESC P and ESC X alone are Alt+P and Alt+X.
  [[nodiscard]] Result string() const {
    for (std::size_t i = 2; i < size_; ++i) {
      const int v = at(i);
      if (v == kBell) return drop(i + 1);
      if (v == kEsc) {
        if (i + 1 == size_) return cut(drop(i));
        return at(i + 1) == '\\' ? drop(i + 2) : drop(i);
      }
      if (i >= kLongestString) return drop(i);
    }
    if (size_ == 2) return cut(key_or_drop(2, keys::alt(static_cast<char>(at(1)))));
    return cut(drop(size_));
  }

  [[nodiscard]] Result utf8_character() const {
    const int first = at(0);
    std::size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    if (first >= 0xE0 && first <= 0xEF) length = 3;
    if (first >= 0xF0 && first <= 0xF4) length = 4;
    if (length == 0) return drop(1);
    for (std::size_t i = 1; i < length; ++i) {
      if (i == size_) return cut(drop(size_));
      if (at(i) < 0x80 || at(i) > 0xBF) return drop(i);
    }
    // Asked for characters (the UTF-8 reading's prompts), a printed one is a
    // character even where it could be a meta byte: é must type é.
    const bool c1_control = first == 0xC2 && at(1) < 0xA0;
    if (characters_ && !c1_control) {
      char32_t value = static_cast<char32_t>(first) & (0x7Fu >> length);
      for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<char32_t>(at(i)) & 0x3Fu);
      }
      return key(length, Key::unicode(value));
    }
    // xterm's eight-bit input: Alt+J is 'j' | 0x80, U+00EA, sent as C3 AA.
    if (meta_key_ && length == 2) {
      const int code = ((first & 0x1F) << 6) | (at(1) & 0x3F);
      if (code <= 0xFF) return key_or_drop(2, meta_key_of(code & 0x7F));
    }
    return drop(length);
  }

  const Inputs& in_;
  std::size_t size_ = 0;
  bool utf8_;
  bool meta_key_;
  bool characters_;
  bool finished_ = false;
};

template <typename Inputs>
Result scan(const Inputs& in, double esc_wait, bool utf8, bool meta_key, bool characters,
            bool finished) {
  return Scanner<Inputs>(in, esc_wait, utf8, meta_key, characters, finished).scan();
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, double esc_wait_seconds, bool meta_key, bool characters)
    : utf8_(utf8), esc_wait_(esc_wait_seconds), meta_key_(meta_key), characters_(characters) {}

void KeyDecoder::feed_byte(std::uint8_t byte, double now) {
  pending_.push_back({byte, {}, now});
}

void KeyDecoder::feed_key(Key k, double now) {
  pending_.push_back({kRecognised, k, now});
}

Key KeyDecoder::pop(double now) {
  while (!pending_.empty()) {
    Result r = scan(pending_, esc_wait_, utf8_, meta_key_, characters_, false);
    if (r.kind == Kind::kNeedMore) {
      if (now < pending_.back().at + esc_wait_) return {};
      r = scan(pending_, esc_wait_, utf8_, meta_key_, characters_, true);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(r.length));
    if (r.kind == Kind::kKey) return r.key;
  }
  return {};
}

std::optional<double> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  if (scan(pending_, esc_wait_, utf8_, meta_key_, characters_, false).kind == Kind::kNeedMore)
    return pending_.back().at + esc_wait_;
  return pending_.front().at;  // something is ready already
}

}  // namespace blv::terminal
