// Fuzzes the key decoder. The input is a run of segments, each fed at one
// moment and followed by a pause longer than the Esc wait:
// - a clean segment is made of whole, known terminal sequences (and keys that
//   curses recognised); what comes out must be exactly their keys, in order;
// - a noise segment is arbitrary bytes and keys; what comes out must still be
//   well-formed keys, and in noise made of sequences only (every Esc with a
//   "[" or "O" behind it) neither the Esc nor the "[" or "O" of a sequence
//   ever comes out as a key of its own.
// After every pause the decoder must drain: following deadline() reaches a
// state with nothing held, and each step makes progress, so a wait loop built
// on it can neither spin nor hold a key back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "terminal/keys.hpp"

namespace {

namespace t = blv::testing;
using blv::console::Key;
using blv::terminal::KeyDecoder;
namespace keys = blv::console::keys;

constexpr double kEscWait = 0.025;
constexpr double kPause = 1.0;

enum class Mode { kAny, kUtf8, kBytes };

struct Token {
  std::string_view input;  // bytes sent by the terminal
  std::string_view key;    // what the decoder gives ("" for a key that is dropped)
  Mode mode = Mode::kAny;
};

// Keys are compared as text: an ordinary key's character, or character 0 and
// the code of an extended key.
std::string text_of(Key key) {
  if (key.empty()) return "";
  if (key.is_extended()) return std::string{'\0', static_cast<char>(key.code())};
  return std::string(1, key.character());
}

constexpr std::string_view ext(const char (&two)[3]) {
  return {two, 2};
}

constexpr char kUp[] = {0, 72, 0}, kDown[] = {0, 80, 0}, kLeft[] = {0, 75, 0},
               kRight[] = {0, 77, 0}, kHome[] = {0, 71, 0}, kEnd[] = {0, 79, 0},
               kPgUp[] = {0, 73, 0}, kPgDn[] = {0, 81, 0}, kIns[] = {0, 82, 0}, kDel[] = {0, 83, 0},
               kF1[] = {0, 59, 0}, kF2[] = {0, 60, 0}, kF3[] = {0, 61, 0}, kF4[] = {0, 62, 0},
               kF5[] = {0, 63, 0}, kF6[] = {0, 64, 0}, kF7[] = {0, 65, 0}, kF8[] = {0, 66, 0},
               kF9[] = {0, 67, 0}, kF10[] = {0, 68, 0}, kF11[] = {0, static_cast<char>(133), 0},
               kF12[] = {0, static_cast<char>(134), 0}, kAltQ[] = {0, 16, 0}, kAltP[] = {0, 25, 0},
               kAltA[] = {0, 30, 0}, kAltJ[] = {0, 36, 0}, kAltL[] = {0, 38, 0},
               kAltZ[] = {0, 44, 0}, kAltM[] = {0, 50, 0}, kShiftF1[] = {0, 84, 0},
               kShiftF3[] = {0, 86, 0}, kCtrlF5[] = {0, 98, 0}, kAlt1[] = {0, 120, 0},
               kCtrlRight[] = {0, 116, 0}, kCtrlUp[] = {0, static_cast<char>(141), 0};

constexpr Token kTokens[] = {
    {"a", "a"},
    {"Z", "Z"},
    {"0", "0"},
    {" ", " "},
    {"[", "["},
    {"O", "O"},
    {"~", "~"},
    {"`", "`"},
    {"?", "?"},
    {"j", "j"},
    {"\r", "\r"},
    {"\n", "\r"},
    {"\x7f", "\b"},
    {"\b", "\b"},
    {"\t", "\t"},
    {"\x1b", "\x1b"},  // a pause always follows it
    {"\x1b[A", ext(kUp)},
    {"\x1b[B", ext(kDown)},
    {"\x1b[C", ext(kRight)},
    {"\x1b[D", ext(kLeft)},
    {"\x1b[H", ext(kHome)},
    {"\x1b[F", ext(kEnd)},
    {"\x1bOA", ext(kUp)},
    {"\x1bOB", ext(kDown)},
    {"\x1bOC", ext(kRight)},
    {"\x1bOD", ext(kLeft)},
    {"\x1bOH", ext(kHome)},
    {"\x1bOF", ext(kEnd)},
    {"\x1b[1~", ext(kHome)},
    {"\x1b[4~", ext(kEnd)},
    {"\x1b[2~", ext(kIns)},
    {"\x1b[3~", ext(kDel)},
    {"\x1b[5~", ext(kPgUp)},
    {"\x1b[6~", ext(kPgDn)},
    {"\x1bOP", ext(kF1)},
    {"\x1bOQ", ext(kF2)},
    {"\x1bOR", ext(kF3)},
    {"\x1bOS", ext(kF4)},
    {"\x1b[15~", ext(kF5)},
    {"\x1b[17~", ext(kF6)},
    {"\x1b[18~", ext(kF7)},
    {"\x1b[19~", ext(kF8)},
    {"\x1b[20~", ext(kF9)},
    {"\x1b[21~", ext(kF10)},
    {"\x1b[23~", ext(kF11)},
    {"\x1b[24~", ext(kF12)},
    {"\x1b[[A", ext(kF1)},
    {"\x1b[[B", ext(kF2)},
    {"\x1b[[E", ext(kF5)},
    {"\x1bq", ext(kAltQ)},
    {"\x1bp", ext(kAltP)},
    {"\x1b"
     "a",
     ext(kAltA)},
    {"\x1bj", ext(kAltJ)},
    {"\x1bJ", ext(kAltJ)},
    {"\x1bl", ext(kAltL)},
    {"\x1bz", ext(kAltZ)},
    {"\x1bm", ext(kAltM)},
    {"\x1b[1;5A", ext(kCtrlUp)},
    {"\x1b[1;5C", ext(kCtrlRight)},
    {"\x1bOc", ext(kCtrlRight)},
    {"\x1b[15;5~", ext(kCtrlF5)},
    {"\x1b[25~", ext(kShiftF3)},
    {"\x1bO2P", ext(kShiftF1)},
    {"\x1b"
     "1",
     ext(kAlt1)},
    // Keys with no PC code, replies and strings, dropped whole.
    {"\x1b[3;2~", ""},
    {"\x1b[200~", ""},
    {"\x1b[201~", ""},
    {"\x1b[Z", ""},
    {"\x1b[?62;22c", ""},
    {"\x1b[M #$", ""},
    {"\x1b[<0;10;5M", ""},
    {"\x1b[?2004;2$y", ""},
    {"\x1b]11;rgb:0000/0000/0000\a", ""},
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", ""},
    {"\x1bP1$r0m\x1b\\", ""},
    {"\x1b_ABC\x1b\\", ""},
    {"\x1b[1;6A", ""},
    {"\xc3\xa9", "", Mode::kUtf8},
    {"\xe2\x82\xac", "", Mode::kUtf8},
    {"\xf0\x9f\x98\x80", "", Mode::kUtf8},
    {"\xe1", ext(kAltA), Mode::kBytes},
    {"\xea", ext(kAltJ), Mode::kBytes},
};
constexpr std::size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

// Keys that curses recognised, as the painter hands them on (none: no PC code).
constexpr Key kTermKeys[] = {
    keys::kUp,   keys::kDown,   keys::kLeft,      keys::kRight,  keys::kHome,
    keys::kEnd,  keys::kPageUp, keys::kPageDown,  keys::kInsert, keys::kDelete,
    keys::f(1),  keys::f(2),    keys::f(3),       keys::f(4),    keys::f(5),
    keys::f(6),  keys::f(7),    keys::f(8),       keys::f(9),    keys::f(10),
    keys::f(11), keys::f(12),   keys::kBackspace, keys::kEnter,  Key(),
};
constexpr std::string_view kTermKeyText[] = {
    ext(kUp),   ext(kDown), ext(kLeft), ext(kRight), ext(kHome), ext(kEnd), ext(kPgUp),
    ext(kPgDn), ext(kIns),  ext(kDel),  ext(kF1),    ext(kF2),   ext(kF3),  ext(kF4),
    ext(kF5),   ext(kF6),   ext(kF7),   ext(kF8),    ext(kF9),   ext(kF10), ext(kF11),
    ext(kF12),  "\b",       "\r",       "",
};
constexpr std::size_t kTermKeyCount = sizeof kTermKeys / sizeof kTermKeys[0];

bool known_scan_code(int code) {
  return (code >= 16 && code <= 25) || (code >= 30 && code <= 38) || (code >= 44 && code <= 50) ||
         (code >= 59 && code <= 68) || code == 71 || code == 72 || code == 73 || code == 75 ||
         code == 77 || (code >= 79 && code <= 113) || (code >= 115 && code <= 141) ||
         code == 145;
}

void check_well_formed(const std::string& key) {
  if (key.size() == 1) {
    const auto c = static_cast<unsigned char>(key[0]);
    t::check(c != 0 && c != '\n' && c != 127 && c < 128, "ordinary key " + t::escaped(key));
  } else {
    t::check(
        key.size() == 2 && key[0] == '\0' && known_scan_code(static_cast<unsigned char>(key[1])),
        "extended key " + t::escaped(key));
  }
}

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += t::escaped(key) + " ";
  return out;
}

class Run {
 public:
  explicit Run(bool utf8) : decoder_(utf8, kEscWait) {}

  void feed_byte(std::uint8_t byte) {
    decoder_.feed_byte(byte, now_);
    ++held_;
  }
  void feed_key(Key key) {
    decoder_.feed_key(key, now_);
    ++held_;
  }
  void later(double seconds) { now_ += seconds; }

  // Pops at the present moment; a key only when deadline() said one was due.
  void pop_now() {
    const std::optional<double> due = decoder_.deadline();
    std::string key = text_of(decoder_.pop(now_));
    if (key.empty()) return;
    t::check(due && *due <= now_, "pop gave a key before deadline() said it was due");
    take(std::move(key));
  }

  // Waits past the Esc wait as a wait loop would, on deadline() alone.
  void pause() {
    now_ += kPause;
    for (int steps = 0;; ++steps) {
      t::check(steps <= held_ + 1, "the decoder does not drain: deadline() makes no progress");
      const std::optional<double> due = decoder_.deadline();
      if (!due) break;
      if (*due > now_) now_ = *due;
      std::string key = text_of(decoder_.pop(now_));
      if (!key.empty()) take(std::move(key));
    }
    t::check(decoder_.pop(now_ + kPause).empty(), "pop gave a key with no deadline");
    held_ = 0;
  }

  std::vector<std::string> take_keys() { return std::exchange(keys_, {}); }

 private:
  void take(std::string key) {
    check_well_formed(key);
    keys_.push_back(std::move(key));
  }

  KeyDecoder decoder_;
  double now_ = 1000.0;
  int held_ = 0;
  std::vector<std::string> keys_;
};

void clean_segment(Run& run, t::FuzzInput& input, bool utf8, int count) {
  std::vector<std::string> expected;
  std::string sent;
  for (int i = 0; i < count && !input.empty(); ++i) {
    const std::uint8_t choice = input.byte();
    const std::size_t which = choice % (kTokenCount + kTermKeyCount + 1);
    if (which == kTokenCount + kTermKeyCount) {
      run.pop_now();
      continue;
    }
    if (which >= kTokenCount) {
      const std::size_t k = which - kTokenCount;
      run.feed_key(kTermKeys[k]);
      if (!kTermKeyText[k].empty()) expected.emplace_back(kTermKeyText[k]);
      sent += "<key " + std::to_string(k) + ">";
      continue;
    }
    const Token& token = kTokens[which];
    if ((token.mode == Mode::kUtf8 && !utf8) || (token.mode == Mode::kBytes && utf8)) continue;
    for (const char c : token.input) run.feed_byte(static_cast<std::uint8_t>(c));
    if (!token.key.empty()) expected.emplace_back(token.key);
    sent += std::string(token.input);
    if (token.input == "\x1b") {
      run.pause();
    } else {
      run.later((choice & 0x80U) != 0 ? 0.002 : 0.0);
      if ((choice & 0x40U) != 0) run.pop_now();
    }
  }
  run.pause();
  const std::vector<std::string> got = run.take_keys();
  if (got != expected) {
    t::fail("sent " + t::escaped(sent) + (utf8 ? " (UTF-8)" : "") + ": got " + joined(got) +
            "expected " + joined(expected));
  }
}

// In noise of sequences only (every Esc sent with a "[" or "O" behind it), no
// Esc key may come out, and no more "[" and "O" keys than were sent on their own.
void noise_segment(Run& run, t::FuzzInput& input, int count, bool sequences_only) {
  std::string sent;
  int loose_brackets = 0;
  for (int i = 0; i < count && !input.empty(); ++i) {
    std::uint8_t byte = input.byte();
    if (sequences_only) {
      constexpr std::string_view kAlphabet = "\x1b\x1b\x1b\x1b[[OO;;0123456789~AbCDHPzjM$?<";
      const bool printable = byte >= 0x20 && byte < 0x7F;
      const std::uint8_t choice = byte;
      byte = printable && (byte & 1U) != 0
                 ? byte
                 : static_cast<std::uint8_t>(kAlphabet[byte % kAlphabet.size()]);
      if (byte == 0x1b) {
        run.feed_byte(byte);
        sent += static_cast<char>(byte);
        byte = (choice & 0x80U) != 0 ? 'O' : '[';
      } else if (byte == '[' || byte == 'O') {
        ++loose_brackets;
      } else if (byte == 'M' && sent.ends_with("\x1b[")) {
        byte = 'm';  // a mouse report takes the next three bytes raw, whatever they are
      }
    } else if (byte == 0xFF && !input.empty()) {
      const std::uint8_t which = input.byte();
      if (which < kTermKeyCount) {
        run.feed_key(kTermKeys[which]);
        sent += "<key>";
        continue;
      }
    }
    run.feed_byte(byte);
    sent += static_cast<char>(byte);
    if ((byte & 0x20U) != 0 && !sequences_only) run.pop_now();
  }
  if (sequences_only) run.pop_now();
  run.pause();
  const std::vector<std::string> got = run.take_keys();
  if (!sequences_only) return;
  int brackets = 0;
  for (const std::string& key : got) {
    if (key == "\x1b") t::fail("sent " + t::escaped(sent) + ": an Esc came out: " + joined(got));
    if (key == "[" || key == "O") ++brackets;
  }
  if (brackets > loose_brackets) {
    t::fail("sent " + t::escaped(sent) + ": a piece of a sequence came out: " + joined(got));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const bool utf8 = input.flag();
  Run run(utf8);
  while (!input.empty()) {
    const std::uint8_t header = input.byte();
    const int count = 1 + (header & 0x1F);
    switch (header >> 5U) {
      case 0:
      case 1:
      case 2:
      case 3:
        clean_segment(run, input, utf8, count);
        break;
      case 4:
      case 5:
        noise_segment(run, input, count, true);
        break;
      default:
        noise_segment(run, input, count * 4, false);
        break;
    }
  }
  return 0;
}
