// The keyboard decoder: what the terminal sends, byte by byte or as keys curses
// has already recognised, turned into the keys of read_key. Sequences are
// parsed by their shape (CSI, SS3, UTF-8, X10 mouse), so a sequence the
// decoder does not know is still dropped whole: nothing of it ever reaches the
// program as ordinary keys.

#include "terminal/keys.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace blv::terminal {
namespace {

namespace keys = console::keys;
using console::Key;

constexpr int kEsc = 27;
constexpr int kRecognised = -1;               // an input that curses has already made a key
constexpr std::size_t kLongestSequence = 32;  // a longer CSI is noise, not a key

enum class Kind { kKey, kDrop, kNeedMore };

struct Result {
  Kind kind;
  std::size_t length;
  Key key;
};

bool is_letter(int v) {
  return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z');
}
bool is_printable(int v) {
  return v >= 0x20 && v <= 0x7E;
}
bool is_final(int v) {
  return v >= 0x40 && v <= 0x7E;
}

Key alt_letter(int letter) {
  return keys::alt(static_cast<char>(letter));
}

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

// The cursor keys, Home and End, which CSI and SS3 end with the same letter;
// none for another final byte.
Key cursor_key(int final_byte) {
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
    default:
      return {};
  }
}

// The key of CSI params final, none for none.
Key csi_key(std::string_view params, int final_byte) {
  if (params.empty() || params == "1") {
    if (const Key cursor = cursor_key(final_byte); !cursor.empty()) return cursor;
  }
  if (final_byte != '~' || params.empty() || params.size() > 2) return {};
  int n = 0;
  for (const char c : params) {
    if (c < '0' || c > '9') return {};  // modifiers (";5") have no PC code here
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1:
    case 7:
      return keys::kHome;  // 7 is rxvt's
    case 4:
    case 8:
      return keys::kEnd;  // 8 is rxvt's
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

// The key of SS3 final (cursor keys and F1 to F4 in application mode, and the
// keypad in application mode), none for none.
Key ss3_key(int final_byte) {
  if (const Key cursor = cursor_key(final_byte); !cursor.empty()) return cursor;
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return keys::f(1 + final_byte - 'P');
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

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, double esc_wait_seconds, bool meta_key, bool characters)
    : utf8_(utf8), esc_wait_(esc_wait_seconds), meta_key_(meta_key), characters_(characters) {}

void KeyDecoder::feed_byte(std::uint8_t byte, double now) {
  pending_.push_back({byte, {}, now});
}

void KeyDecoder::feed_key(Key k, double now) {
  pending_.push_back({kRecognised, k, now});
}

namespace {

// Looks at the start of the input; finished: no more input will come, so a
// prefix is resolved as it stands. Never kNeedMore when finished.
template <typename Inputs>
Result scan(const Inputs& in, bool utf8, bool meta_key, bool characters, bool finished) {
  const std::size_t size = in.size();
  auto at = [&](std::size_t i) { return in[i].byte; };
  const int first = at(0);

  if (first == kRecognised) return key_or_drop(1, in[0].key);
  if (first == kEsc) {
    if (size == 1) return finished ? key(1, keys::kEsc) : need_more();
    const int second = at(1);
    if (second == '[') {
      if (size == 2) return finished ? drop(2) : need_more();
      const int third = at(2);
      if (third == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
        if (size == 3) return finished ? drop(3) : need_more();
        const int fourth = at(3);
        if (fourth >= 'A' && fourth <= 'E') return key(4, keys::f(1 + fourth - 'A'));
        return is_final(fourth) ? drop(4) : drop(3);
      }
      if (third == 'M') {  // an X10 mouse report: three raw bytes follow
        if (size < 6) return finished ? drop(size) : need_more();
        return drop(6);
      }
      std::string params;
      std::size_t i = 2;
      for (; i < size; ++i) {
        const int v = at(i);
        if (!is_printable(v) || i >= kLongestSequence) return drop(i);
        if (is_final(v)) return key_or_drop(i + 1, csi_key(params, v));
        if (v == '$' && !params.empty()) return drop(i + 1);  // rxvt's shifted keys
        params += static_cast<char>(v);
      }
      return finished ? drop(size) : need_more();
    }
    if (second == 'O') {
      if (size == 2) return finished ? key(2, alt_letter('o')) : need_more();
      std::size_t i = 2;
      for (; i < size && ((at(i) >= '0' && at(i) <= '9') || at(i) == ';'); ++i) {
      }
      if (i == size) return finished ? drop(size) : need_more();
      if (i == 2 && !is_printable(at(2))) return key(2, alt_letter('o'));
      if (!is_final(at(i))) return drop(i);
      return key_or_drop(i + 1, i == 2 ? ss3_key(at(i)) : Key());
    }
    if (is_letter(second)) return key(2, alt_letter(second));
    if (is_printable(second)) return drop(2);  // Alt with a key that has no PC code
    return key(1, keys::kEsc);                 // Esc, then a key of its own
  }
  if (first >= 128) {
    if (!utf8) {
      const int plain = first & 0x7F;
      return is_letter(plain) ? key(1, alt_letter(plain)) : drop(1);
    }
    std::size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    if (first >= 0xE0 && first <= 0xEF) length = 3;
    if (first >= 0xF0 && first <= 0xF4) length = 4;
    if (length == 0) return drop(1);
    for (std::size_t i = 1; i < length; ++i) {
      if (i == size) return finished ? drop(size) : need_more();
      if (at(i) < 0x80 || at(i) > 0xBF) return drop(i);
    }
    // xterm's eight-bit input: Alt+J is 'j' | 0x80, U+00EA, sent as C3 AA.
    if (meta_key && first == 0xC3) {
      const int plain = (0xC0 | (at(1) & 0x3F)) & 0x7F;
      if (is_letter(plain)) return key(2, alt_letter(plain));
    }
    // C1 controls (C2 80 to C2 9F) are no printed characters.
    const bool control = first == 0xC2 && at(1) < 0xA0;
    if (!characters || control) return drop(length);
    char32_t value = static_cast<char32_t>(first) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<char32_t>(at(i)) & 0x3Fu);
    return key(length, console::Key::unicode(value));
  }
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

}  // namespace

Key KeyDecoder::pop(double now) {
  while (!pending_.empty()) {
    Result r = scan(pending_, utf8_, meta_key_, characters_, false);
    if (r.kind == Kind::kNeedMore) {
      if (now < pending_.back().at + esc_wait_) return {};
      r = scan(pending_, utf8_, meta_key_, characters_, true);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(r.length));
    if (r.kind == Kind::kKey) return r.key;
  }
  return {};
}

std::optional<double> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  if (scan(pending_, utf8_, meta_key_, characters_, false).kind == Kind::kNeedMore)
    return pending_.back().at + esc_wait_;
  return pending_.front().at;  // something is ready already
}

}  // namespace blv::terminal
