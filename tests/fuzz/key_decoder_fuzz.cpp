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
  Key key;                 // what the decoder gives (none for a key that is dropped)
  Mode mode = Mode::kAny;
};

constexpr Token kTokens[] = {
    {"a", Key('a')},
    {"Z", Key('Z')},
    {"0", Key('0')},
    {" ", Key(' ')},
    {"[", Key('[')},
    {"O", Key('O')},
    {"~", Key('~')},
    {"`", Key('`')},
    {"?", Key('?')},
    {"j", Key('j')},
    {"\r", keys::kEnter},
    {"\n", keys::kEnter},
    {"\x7f", keys::kBackspace},
    {"\b", keys::kBackspace},
    {"\t", keys::kTab},
    {"\x1b", keys::kEsc},  // a pause always follows it
    {"\x1b[A", keys::kUp},
    {"\x1b[B", keys::kDown},
    {"\x1b[C", keys::kRight},
    {"\x1b[D", keys::kLeft},
    {"\x1b[H", keys::kHome},
    {"\x1b[F", keys::kEnd},
    {"\x1bOA", keys::kUp},
    {"\x1bOB", keys::kDown},
    {"\x1bOC", keys::kRight},
    {"\x1bOD", keys::kLeft},
    {"\x1bOH", keys::kHome},
    {"\x1bOF", keys::kEnd},
    {"\x1b[1~", keys::kHome},
    {"\x1b[4~", keys::kEnd},
    {"\x1b[2~", keys::kInsert},
    {"\x1b[3~", keys::kDelete},
    {"\x1b[5~", keys::kPageUp},
    {"\x1b[6~", keys::kPageDown},
    {"\x1bOP", keys::f(1)},
    {"\x1bOQ", keys::f(2)},
    {"\x1bOR", keys::f(3)},
    {"\x1bOS", keys::f(4)},
    {"\x1b[15~", keys::f(5)},
    {"\x1b[17~", keys::f(6)},
    {"\x1b[18~", keys::f(7)},
    {"\x1b[19~", keys::f(8)},
    {"\x1b[20~", keys::f(9)},
    {"\x1b[21~", keys::f(10)},
    {"\x1b[23~", keys::f(11)},
    {"\x1b[24~", keys::f(12)},
    {"\x1b[[A", keys::f(1)},
    {"\x1b[[B", keys::f(2)},
    {"\x1b[[E", keys::f(5)},
    {"\x1bq", keys::alt('q')},
    {"\x1bp", keys::alt('p')},
    {"\x1b"
     "a",
     keys::alt('a')},
    {"\x1bj", keys::kAltJ},
    {"\x1bJ", keys::kAltJ},
    {"\x1bl", keys::alt('l')},
    {"\x1bz", keys::alt('z')},
    {"\x1bm", keys::alt('m')},
    {"\x1b[1;5A", keys::kCtrlUp},
    {"\x1b[1;5C", keys::kCtrlRight},
    {"\x1bOc", keys::kCtrlRight},
    {"\x1b[15;5~", keys::ctrl_f(5)},
    {"\x1b[25~", keys::shift_f(3)},
    {"\x1bO2P", keys::shift_f(1)},
    {"\x1b"
     "1",
     keys::alt('1')},
    // Keys with no PC code, replies and strings, dropped whole.
    {"\x1b[3;2~", Key()},
    {"\x1b[200~", Key()},
    {"\x1b[201~", Key()},
    {"\x1b[Z", Key()},
    {"\x1b[?62;22c", Key()},
    {"\x1b[M #$", Key()},
    {"\x1b[<0;10;5M", Key()},
    {"\x1b[?2004;2$y", Key()},
    {"\x1b]11;rgb:0000/0000/0000\a", Key()},
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", Key()},
    {"\x1bP1$r0m\x1b\\", Key()},
    {"\x1b_ABC\x1b\\", Key()},
    {"\x1b[1;6A", Key()},
    {"\xc3\xa9", Key(), Mode::kUtf8},
    {"\xe2\x82\xac", Key(), Mode::kUtf8},
    {"\xf0\x9f\x98\x80", Key(), Mode::kUtf8},
    {"\xe1", keys::alt('a'), Mode::kBytes},
    {"\xea", keys::kAltJ, Mode::kBytes},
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
constexpr std::size_t kTermKeyCount = sizeof kTermKeys / sizeof kTermKeys[0];

bool known_scan_code(int code) {
  return (code >= 16 && code <= 25) || (code >= 30 && code <= 38) || (code >= 44 && code <= 50) ||
         (code >= 59 && code <= 68) || code == 71 || code == 72 || code == 73 || code == 75 ||
         code == 77 || (code >= 79 && code <= 113) || (code >= 115 && code <= 141) || code == 145;
}

// A key as a failure report shows it.
std::string described(Key key) {
  if (key.is_extended()) return "<" + std::to_string(key.code()) + ">";
  if (key.unicode() != 0)
    return "<U" + std::to_string(static_cast<std::uint32_t>(key.unicode())) + ">";
  return t::escaped(std::string(1, key.character()));
}

void check_well_formed(Key key) {
  if (key.is_extended()) {
    t::check(known_scan_code(key.code()), "extended key " + described(key));
  } else {
    const auto c = static_cast<unsigned char>(key.character());
    t::check(c != 0 && c != '\n' && c != 127 && c < 128, "ordinary key " + described(key));
  }
}

std::string joined(const std::vector<Key>& list) {
  std::string out;
  for (const Key key : list) out += described(key) + " ";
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
    const Key key = decoder_.pop(now_);
    if (key.empty()) return;
    t::check(due && *due <= now_, "pop gave a key before deadline() said it was due");
    take(key);
  }

  // Waits past the Esc wait as a wait loop would, on deadline() alone.
  void pause() {
    now_ += kPause;
    for (int steps = 0;; ++steps) {
      t::check(steps <= held_ + 1, "the decoder does not drain: deadline() makes no progress");
      const std::optional<double> due = decoder_.deadline();
      if (!due) break;
      if (*due > now_) now_ = *due;
      const Key key = decoder_.pop(now_);
      if (!key.empty()) take(key);
    }
    t::check(decoder_.pop(now_ + kPause).empty(), "pop gave a key with no deadline");
    held_ = 0;
  }

  std::vector<Key> take_keys() { return std::exchange(keys_, {}); }

 private:
  void take(Key key) {
    check_well_formed(key);
    keys_.push_back(key);
  }

  KeyDecoder decoder_;
  double now_ = 1000.0;
  int held_ = 0;
  std::vector<Key> keys_;
};

void clean_segment(Run& run, t::FuzzInput& input, bool utf8, int count) {
  std::vector<Key> expected;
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
      if (!kTermKeys[k].empty()) expected.push_back(kTermKeys[k]);
      sent += "<key " + std::to_string(k) + ">";
      continue;
    }
    const Token& token = kTokens[which];
    if ((token.mode == Mode::kUtf8 && !utf8) || (token.mode == Mode::kBytes && utf8)) continue;
    for (const char c : token.input) run.feed_byte(static_cast<std::uint8_t>(c));
    if (!token.key.empty()) expected.push_back(token.key);
    sent += std::string(token.input);
    if (token.input == "\x1b") {
      run.pause();
    } else {
      run.later((choice & 0x80U) != 0 ? 0.002 : 0.0);
      if ((choice & 0x40U) != 0) run.pop_now();
    }
  }
  run.pause();
  const std::vector<Key> got = run.take_keys();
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
  const std::vector<Key> got = run.take_keys();
  if (!sequences_only) return;
  int brackets = 0;
  for (const Key key : got) {
    if (key == keys::kEsc)
      t::fail("sent " + t::escaped(sent) + ": an Esc came out: " + joined(got));
    if (key == Key('[') || key == Key('O')) ++brackets;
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
