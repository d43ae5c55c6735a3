// The keyboard decoder: what the terminal sends, byte by byte or as keys curses
// has already recognised, turned into the keys of read_key. Sequences are
// parsed by their shape (CSI, SS3, UTF-8, X10 mouse), so a sequence the
// decoder does not know is still dropped whole: nothing of it ever reaches the
// program as ordinary keys.

#include "terminal/keys.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace blv::terminal {
namespace {

constexpr int kEsc = 27;
constexpr int kTermKeyBase = 256;
constexpr std::size_t kLongestSequence = 32;  // a longer CSI is noise, not a key

enum class Kind { kKey, kDrop, kNeedMore };

struct Result {
  Kind kind;
  std::size_t length;
  std::string key;
};

std::string extended(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

std::string text_of(TermKey key) {
  switch (key) {
    case TermKey::kUp:
      return extended(72);
    case TermKey::kDown:
      return extended(80);
    case TermKey::kLeft:
      return extended(75);
    case TermKey::kRight:
      return extended(77);
    case TermKey::kHome:
      return extended(71);
    case TermKey::kEnd:
      return extended(79);
    case TermKey::kPageUp:
      return extended(73);
    case TermKey::kPageDown:
      return extended(81);
    case TermKey::kInsert:
      return extended(82);
    case TermKey::kDelete:
      return extended(83);
    case TermKey::kF11:
      return extended(133);
    case TermKey::kF12:
      return extended(134);
    case TermKey::kBackspace:
      return "\b";
    case TermKey::kEnter:
      return "\r";
    case TermKey::kOther:
      return "";
    default:
      break;
  }
  // F1 to F10 are consecutive in both the enum and the scan codes.
  return extended(59 + (static_cast<int>(key) - static_cast<int>(TermKey::kF1)));
}

// The PC scan code of Alt with a letter, by the keyboard rows Q..P, A..L, Z..M.
int alt_scan_code(int letter) {
  static constexpr std::array<std::string_view, 3> kRows = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::array<int, 3> kFirst = {16, 30, 44};
  const int lower = letter | 0x20;
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    const std::size_t at = kRows[r].find(static_cast<char>(lower));
    if (at != std::string_view::npos) return kFirst[r] + static_cast<int>(at);
  }
  return 0;
}

bool is_letter(int v) {
  return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z');
}
bool is_printable(int v) {
  return v >= 0x20 && v <= 0x7E;
}
bool is_final(int v) {
  return v >= 0x40 && v <= 0x7E;
}

Result key(std::size_t length, std::string text) {
  return {Kind::kKey, length, std::move(text)};
}
Result drop(std::size_t length) {
  return {Kind::kDrop, length, {}};
}
Result need_more() {
  return {Kind::kNeedMore, 0, {}};
}
Result key_or_drop(std::size_t length, std::string text) {
  return text.empty() ? drop(length) : key(length, std::move(text));
}

// The cursor keys, Home and End, which CSI and SS3 end with the same letter;
// "" for another final byte.
std::string cursor_key(int final_byte) {
  switch (final_byte) {
    case 'A':
      return text_of(TermKey::kUp);
    case 'B':
      return text_of(TermKey::kDown);
    case 'C':
      return text_of(TermKey::kRight);
    case 'D':
      return text_of(TermKey::kLeft);
    case 'H':
      return text_of(TermKey::kHome);
    case 'F':
      return text_of(TermKey::kEnd);
    default:
      return "";
  }
}

// The key of CSI params final, "" for none.
std::string csi_key(std::string_view params, int final_byte) {
  if (params.empty() || params == "1") {
    if (std::string cursor = cursor_key(final_byte); !cursor.empty()) return cursor;
  }
  if (final_byte != '~' || params.empty() || params.size() > 2) return "";
  int n = 0;
  for (const char c : params) {
    if (c < '0' || c > '9') return "";  // modifiers (";5") have no PC code here
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1:
    case 7:
      return text_of(TermKey::kHome);  // 7 is rxvt's
    case 4:
    case 8:
      return text_of(TermKey::kEnd);  // 8 is rxvt's
    case 2:
      return text_of(TermKey::kInsert);
    case 3:
      return text_of(TermKey::kDelete);
    case 5:
      return text_of(TermKey::kPageUp);
    case 6:
      return text_of(TermKey::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return extended(59 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return extended(64 + n - 17);
    case 23:
      return text_of(TermKey::kF11);
    case 24:
      return text_of(TermKey::kF12);
    default:
      return "";
  }
}

// The key of SS3 final (cursor keys and F1 to F4 in application mode, and the
// keypad in application mode), "" for none.
std::string ss3_key(int final_byte) {
  if (std::string cursor = cursor_key(final_byte); !cursor.empty()) return cursor;
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return extended(59 + final_byte - 'P');
    case 'M':
      return "\r";
    case 'X':
      return "=";
    default:
      break;
  }
  if (final_byte >= 'j' && final_byte <= 'y') {
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    return std::string(1, kKeypad[static_cast<std::size_t>(final_byte - 'j')]);
  }
  return "";
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, double esc_wait_seconds, bool meta_key, bool characters)
    : utf8_(utf8), esc_wait_(esc_wait_seconds), meta_key_(meta_key), characters_(characters) {}

void KeyDecoder::feed_byte(std::uint8_t byte, double now) {
  pending_.push_back({byte, now});
}

void KeyDecoder::feed_key(TermKey k, double now) {
  pending_.push_back({kTermKeyBase + static_cast<int>(k), now});
}

namespace {

// Looks at the start of the input; finished: no more input will come, so a
// prefix is resolved as it stands. Never kNeedMore when finished.
template <typename Inputs>
Result scan(const Inputs& in, bool utf8, bool meta_key, bool characters, bool finished) {
  const std::size_t size = in.size();
  auto at = [&](std::size_t i) { return in[i].value; };
  const int first = at(0);

  if (first >= kTermKeyBase) {
    const std::string text = text_of(static_cast<TermKey>(first - kTermKeyBase));
    return text.empty() ? drop(1) : key(1, text);
  }
  if (first == kEsc) {
    if (size == 1) return finished ? key(1, "\x1b") : need_more();
    const int second = at(1);
    if (second == '[') {
      if (size == 2) return finished ? drop(2) : need_more();
      const int third = at(2);
      if (third == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
        if (size == 3) return finished ? drop(3) : need_more();
        const int fourth = at(3);
        if (fourth >= 'A' && fourth <= 'E') return key(4, extended(59 + fourth - 'A'));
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
      if (size == 2) return finished ? key(2, extended(alt_scan_code('o'))) : need_more();
      std::size_t i = 2;
      for (; i < size && ((at(i) >= '0' && at(i) <= '9') || at(i) == ';'); ++i) {
      }
      if (i == size) return finished ? drop(size) : need_more();
      if (i == 2 && !is_printable(at(2))) return key(2, extended(alt_scan_code('o')));
      if (!is_final(at(i))) return drop(i);
      return key_or_drop(i + 1, i == 2 ? ss3_key(at(i)) : "");
    }
    if (is_letter(second)) return key(2, extended(alt_scan_code(second)));
    if (is_printable(second)) return drop(2);  // Alt with a key that has no PC code
    return key(1, "\x1b");                     // Esc, then a key of its own
  }
  if (first >= 128) {
    if (!utf8) {
      const int plain = first & 0x7F;
      return is_letter(plain) ? key(1, extended(alt_scan_code(plain))) : drop(1);
    }
    std::size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) length = 2;
    if (first >= 0xE0 && first <= 0xEF) length = 3;
    if (first >= 0xF0 && first <= 0xF4) length = 4;
    if (length == 0) return drop(1);
    std::string text(1, static_cast<char>(first));
    for (std::size_t i = 1; i < length; ++i) {
      if (i == size) return finished ? drop(size) : need_more();
      if (at(i) < 0x80 || at(i) > 0xBF) return drop(i);
      text += static_cast<char>(at(i));
    }
    // xterm's eight-bit input: Alt+J is 'j' | 0x80, U+00EA, sent as C3 AA.
    if (meta_key && first == 0xC3) {
      const int plain = (0xC0 | (at(1) & 0x3F)) & 0x7F;
      if (is_letter(plain)) return key(2, extended(alt_scan_code(plain)));
    }
    // C1 controls (C2 80 to C2 9F) are no printed characters.
    const bool control = first == 0xC2 && at(1) < 0xA0;
    return characters && !control ? key(length, text) : drop(length);
  }
  switch (first) {
    case 0:
      return drop(1);
    case 8:
    case 127:
      return key(1, "\b");
    case 10:
    case 13:
      return key(1, "\r");
    default:
      return key(1, std::string(1, static_cast<char>(first)));
  }
}

}  // namespace

std::string KeyDecoder::pop(double now) {
  while (!pending_.empty()) {
    Result r = scan(pending_, utf8_, meta_key_, characters_, false);
    if (r.kind == Kind::kNeedMore) {
      if (now < pending_.back().at + esc_wait_) return "";
      r = scan(pending_, utf8_, meta_key_, characters_, true);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(r.length));
    if (r.kind == Kind::kKey) return r.key;
  }
  return "";
}

std::optional<double> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  if (scan(pending_, utf8_, meta_key_, characters_, false).kind == Kind::kNeedMore)
    return pending_.back().at + esc_wait_;
  return pending_.front().at;  // something is ready already
}

}  // namespace blv::terminal
