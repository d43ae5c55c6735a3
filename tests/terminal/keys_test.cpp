// The keyboard decoder: terminal byte sequences and curses keys in, the keys of
// read_key out, with the Esc wait driven by explicit times.

#include "terminal/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "support/fake_console.hpp"

namespace blv::terminal {
namespace {

using console::Key;
namespace keys = console::keys;

constexpr double kWait = 0.025;

// Feeds every byte at time 0, then collects keys at a time well past the Esc
// wait, so a sequence is judged by its bytes alone.
std::vector<Key> decode(std::string_view bytes, bool utf8 = true, bool meta_key = false) {
  KeyDecoder decoder(utf8, kWait, meta_key);
  for (const char c : bytes) decoder.feed_byte(static_cast<std::uint8_t>(c), 0.0);
  std::vector<Key> keys;
  for (Key k = decoder.pop(1.0); !k.empty(); k = decoder.pop(1.0)) keys.push_back(k);
  return keys;
}

Key ext(int code) {
  return Key::extended(code);
}

struct Case {
  std::string_view name;
  std::string_view bytes;
  std::vector<Key> keys;
};

TEST(KeyDecoder, TerminalSequencesGiveThePcKeys) {
  using std::string_view_literals::operator""sv;
  const Case cases[] = {
      // xterm, normal cursor mode
      {"xterm up", "\x1b[A", {ext(72)}},
      {"xterm down", "\x1b[B", {ext(80)}},
      {"xterm right", "\x1b[C", {ext(77)}},
      {"xterm left", "\x1b[D", {ext(75)}},
      {"xterm home", "\x1b[H", {ext(71)}},
      {"xterm end", "\x1b[F", {ext(79)}},
      {"xterm insert", "\x1b[2~", {ext(82)}},
      {"xterm delete", "\x1b[3~", {ext(83)}},
      {"xterm page up", "\x1b[5~", {ext(73)}},
      {"xterm page down", "\x1b[6~", {ext(81)}},
      {"xterm F5", "\x1b[15~", {ext(63)}},
      {"xterm F6", "\x1b[17~", {ext(64)}},
      {"xterm F10", "\x1b[21~", {ext(68)}},
      {"xterm F11", "\x1b[23~", {ext(133)}},
      {"xterm F12", "\x1b[24~", {ext(134)}},
      // xterm, application mode (and tmux/screen)
      {"app up", "\x1bOA", {ext(72)}},
      {"app left", "\x1bOD", {ext(75)}},
      {"app home", "\x1bOH", {ext(71)}},
      {"app end", "\x1bOF", {ext(79)}},
      {"F1", "\x1bOP", {ext(59)}},
      {"F4", "\x1bOS", {ext(62)}},
      {"keypad enter", "\x1bOM", {Key('\r')}},
      {"keypad 7", "\x1bOw", {Key('7')}},
      {"tmux home", "\x1b[1~", {ext(71)}},
      {"tmux end", "\x1b[4~", {ext(79)}},
      // Linux console
      {"linux F1", "\x1b[[A", {ext(59)}},
      {"linux F5", "\x1b[[E", {ext(63)}},
      // rxvt
      {"rxvt home", "\x1b[7~", {ext(71)}},
      {"rxvt end", "\x1b[8~", {ext(79)}},
      {"rxvt F1", "\x1b[11~", {ext(59)}},
      {"rxvt F4", "\x1b[14~", {ext(62)}},
      {"rxvt shifted insert dropped", "\x1b[2$x", {Key('x')}},
      // Alt with letters, both cases, every keyboard row
      {"alt j", "\x1bj", {ext(36)}},
      {"alt J", "\x1bJ", {ext(36)}},
      {"alt q p", "\x1bq\x1bp", {ext(16), ext(25)}},
      {"alt a l",
       "\x1b"
       "a\x1bl",
       {ext(30), ext(38)}},
      {"alt z m", "\x1bz\x1bm", {ext(44), ext(50)}},
      {"alt O alone", "\x1bO", {ext(24)}},
      // ordinary keys
      {"enter cr", "\r", {Key('\r')}},
      {"enter lf", "\n", {Key('\r')}},
      {"backspace del", "\x7f", {Key('\b')}},
      {"backspace bs", "\b", {Key('\b')}},
      {"tab", "\t", {Key('\t')}},
      {"ctrl a and tilde", "\x01~", {Key('\x01'), Key('~')}},
      {"esc alone", "\x1b", {keys::kEsc}},
      {"esc esc", "\x1b\x1b", {keys::kEsc, keys::kEsc}},
      {"esc then enter", "\x1b\r", {keys::kEsc, Key('\r')}},
      {"nul dropped", "\0a"sv, {Key('a')}},
      // dropped whole, with what follows kept
      {"unknown csi", "\x1b[99~z", {Key('z')}},
      {"arrow with Shift", "\x1b[1;2Az", {Key('z')}},
      {"arrow with Ctrl and Shift", "\x1b[1;6Az", {Key('z')}},
      {"insert with Ctrl", "\x1b[2;5~z", {Key('z')}},
      {"focus in", "\x1b[Iz", {Key('z')}},
      {"focus out", "\x1b[Oz", {Key('z')}},
      {"shift tab", "\x1b[Zz", {Key('z')}},
      {"sgr mouse", "\x1b[<0;12;5Mz", {Key('z')}},
      {"x10 mouse", "\x1b[M !!z", {Key('z')}},
      {"cursor report", "\x1b[12;40Rz", {Key('z')}},
      {"alt with a character that has no code", "\x1b/z", {Key('z')}},
      {"csi cut by a control", "\x1b[12\rz", {Key('\r'), Key('z')}},
      {"unfinished csi", "\x1b[12", {}},
      {"utf-8 two bytes", "\xc3\xa9z", {Key('z')}},
      {"utf-8 three bytes", "\xe2\x94\x80z", {Key('z')}},
      {"utf-8 four bytes", "\xf0\x9f\x98\x80z", {Key('z')}},
      {"utf-8 cut short", "\xe2\x94z", {Key('z')}},
      {"stray continuation", "\x80z", {Key('z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// The keys held with Ctrl, Shift or Alt, as xterm (and tmux and screen, which
// pass its sequences on), the Linux console and rxvt send them.
TEST(KeyDecoder, ModifiedKeysGiveThePcCodes) {
  const Case cases[] = {
      // xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl
      {"ctrl left", "\x1b[1;5D", {ext(115)}},
      {"ctrl right", "\x1b[1;5C", {ext(116)}},
      {"ctrl end", "\x1b[1;5F", {ext(117)}},
      {"ctrl page down", "\x1b[6;5~", {ext(118)}},
      {"ctrl home", "\x1b[1;5H", {ext(119)}},
      {"ctrl page up", "\x1b[5;5~", {ext(132)}},
      {"ctrl up", "\x1b[1;5A", {ext(141)}},
      {"ctrl down", "\x1b[1;5B", {ext(145)}},
      {"ctrl home, vt220 style", "\x1b[1;5~", {ext(119)}},
      {"ctrl end, vt220 style", "\x1b[4;5~", {ext(117)}},
      {"shift f1", "\x1b[1;2P", {ext(84)}},
      {"shift f4", "\x1b[1;2S", {ext(87)}},
      {"shift f5", "\x1b[15;2~", {ext(88)}},
      {"shift f10", "\x1b[21;2~", {ext(93)}},
      {"ctrl f1", "\x1b[1;5P", {ext(94)}},
      {"ctrl f6", "\x1b[17;5~", {ext(99)}},
      {"ctrl f10", "\x1b[21;5~", {ext(103)}},
      {"alt f1", "\x1b[1;3P", {ext(104)}},
      {"alt f10", "\x1b[21;3~", {ext(113)}},
      {"shift f11", "\x1b[23;2~", {ext(135)}},
      {"shift f12", "\x1b[24;2~", {ext(136)}},
      {"ctrl f11", "\x1b[23;5~", {ext(137)}},
      {"ctrl f12", "\x1b[24;5~", {ext(138)}},
      {"alt f11", "\x1b[23;3~", {ext(139)}},
      {"alt f12", "\x1b[24;3~", {ext(140)}},
      {"older xterm: ctrl f1 in SS3", "\x1bO5P", {ext(94)}},
      {"older xterm: ctrl up in SS3", "\x1bO5A", {ext(141)}},
      {"SS3 with 1;5", "\x1bO1;5C", {ext(116)}},
      // the Linux console and rxvt: F13 to F20 are Shift with F3 to F10
      {"linux shift f3", "\x1b[25~", {ext(86)}},
      {"linux shift f4", "\x1b[26~", {ext(87)}},
      {"linux shift f5", "\x1b[28~", {ext(88)}},
      {"linux shift f8", "\x1b[32~", {ext(91)}},
      {"linux shift f10", "\x1b[34~", {ext(93)}},
      // rxvt: ^ for Ctrl, $ for Shift, SS3 a to d for Ctrl with the arrows
      {"rxvt ctrl up", "\x1bOa", {ext(141)}},
      {"rxvt ctrl down", "\x1bOb", {ext(145)}},
      {"rxvt ctrl right", "\x1bOc", {ext(116)}},
      {"rxvt ctrl left", "\x1bOd", {ext(115)}},
      {"rxvt ctrl home", "\x1b[7^", {ext(119)}},
      {"rxvt ctrl end", "\x1b[8^", {ext(117)}},
      {"rxvt ctrl page up", "\x1b[5^", {ext(132)}},
      {"rxvt ctrl f1", "\x1b[11^", {ext(94)}},
      {"rxvt ctrl f12", "\x1b[24^", {ext(138)}},
      {"rxvt shift f11", "\x1b[23$", {ext(135)}},
      {"rxvt shift f12", "\x1b[24$", {ext(136)}},
      // Alt with a digit, '-' and '='
      {"alt 1",
       "\x1b"
       "1",
       {ext(120)}},
      {"alt 9",
       "\x1b"
       "9",
       {ext(128)}},
      {"alt 0",
       "\x1b"
       "0",
       {ext(129)}},
      {"alt minus", "\x1b-", {ext(130)}},
      {"alt equals", "\x1b=", {ext(131)}},
      {"alt 5, then a key",
       "\x1b"
       "5z",
       {ext(124), Key('z')}},
      // and what follows is its own key
      {"two in a row", "\x1b[1;5C\x1b[1;5D", {ext(116), ext(115)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// Replies to queries, mouse reports and strings are taken whole, whatever
// they hold, with the key after them kept.
TEST(KeyDecoder, RepliesAndStringsAreDroppedWhole) {
  const Case cases[] = {
      {"sgr mouse press", "\x1b[<0;10;10Mz", {Key('z')}},
      {"sgr mouse release", "\x1b[<0;10;10mz", {Key('z')}},
      {"x10 mouse with an Esc among its bytes", "\x1b[M\x1b!!z", {Key('z')}},
      {"urxvt mouse", "\x1b[32;10;10Mz", {Key('z')}},
      {"decrpm, private mode", "\x1b[?2004;2$yz", {Key('z')}},
      {"decrpm, ansi mode", "\x1b[4;1$yz", {Key('z')}},
      {"device attributes, long", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29cz", {Key('z')}},
      {"secondary attributes", "\x1b[>41;380;0cz", {Key('z')}},
      {"csi with an intermediate", "\x1b[1 qz", {Key('z')}},
      {"osc 11 by BEL", "\x1b]11;rgb:0000/0000/0000\az", {Key('z')}},
      {"osc 11 by ST", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\z", {Key('z')}},
      {"dcs reply", "\x1bP1$r0m\x1b\\z", {Key('z')}},
      {"apc string", "\x1b_ABC\x1b\\z", {Key('z')}},
      {"pm string", "\x1b^note\x1b\\z", {Key('z')}},
      {"sos string", "\x1bXtext\x1b\\z", {Key('z')}},
      {"a string with UTF-8 and controls", "\x1b]2;\xc3\xa9\r\t\x1b\\z", {Key('z')}},
      {"a string cut by a new Esc", "\x1b]11;rgb\x1b[Az", {keys::kUp, Key('z')}},
      {"several replies in a row", "\x1b[?1;2c\x1b]11;x\a\x1bP0$r\x1b\\z", {Key('z')}},
      // ESC P and ESC X alone are Alt with the letter
      {"alt P", "\x1bP", {ext(25)}},
      {"alt X", "\x1bX", {ext(45)}},
      {"alt ]: no code", "\x1b]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, MetaBitIsAltOnlyOutsideUtf8) {
  EXPECT_EQ(decode("\xea", false), std::vector<Key>{ext(36)});  // 'j' | 0x80
  EXPECT_EQ(decode("\xcaz", false), (std::vector<Key>{ext(36), Key('z')}));
  EXPECT_EQ(decode("\xb5z", false), (std::vector<Key>{ext(124), Key('z')}));  // '5' | 0x80
  EXPECT_EQ(decode("\xafz", false), std::vector<Key>{Key('z')});              // '/' | 0x80: no code
  EXPECT_EQ(decode("\xea", true), std::vector<Key>{});                        // a broken UTF-8 lead
}

// xterm with a meta key sends Alt+letter in UTF-8 as the letter with the
// eighth bit, encoded: U+00C0 to U+00FF.
TEST(KeyDecoder, EightBitCharactersAreAltWhereTheTerminalHasAMetaKey) {
  const Case cases[] = {
      {"alt j: U+00EA", "\xc3\xaa", {ext(36)}},
      {"alt J: U+00CA", "\xc3\x8a", {ext(36)}},
      {"alt a, then a key", "\xc3\xa1z", {ext(30), Key('z')}},
      {"alt m: U+00ED", "\xc3\xad", {ext(50)}},
      {"U+00C0 is '@': no code", "\xc3\x80z", {Key('z')}},
      {"alt u: U+00F5", "\xc3\xb5", {ext(22)}},
      {"U+00DB is '[': no code", "\xc3\x9bz", {Key('z')}},
      {"alt 5: U+00B5", "\xc2\xb5z", {ext(124), Key('z')}},
      {"U+00AF is '/': no code", "\xc2\xafz", {Key('z')}},
      {"U+007F is below the range", "\xc1\xbfz", {Key('z')}},
      {"U+0100 is past it", "\xc4\x80z", {Key('z')}},
      {"cut short", "\xc3z", {Key('z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes, true, true), c.keys);
  }
  // Without a meta key they are characters, which no field takes.
  EXPECT_EQ(decode("\xc3\xaaz", true, false), std::vector<Key>{Key('z')});
}

TEST(KeyDecoder, CursesKeysPassThrough) {
  for (const Key k : {keys::kUp, keys::kF12, keys::kBackspace, keys::kEnter}) {
    SCOPED_TRACE(k.id());
    KeyDecoder decoder(true, kWait);
    decoder.feed_key(k, 0.0);
    EXPECT_EQ(decoder.pop(0.0), k);
    EXPECT_EQ(decoder.pop(0.0), Key());
  }
  KeyDecoder decoder(true, kWait);
  decoder.feed_key(Key(), 0.0);  // a key with no PC code
  decoder.feed_byte('a', 0.0);
  EXPECT_EQ(decoder.pop(0.0), Key('a'));
  // A held Esc before a curses key is an Esc of its own.
  decoder.feed_byte(27, 1.0);
  decoder.feed_key(keys::kUp, 1.0);
  EXPECT_EQ(decoder.pop(1.0), keys::kEsc);
  EXPECT_EQ(decoder.pop(1.0), ext(72));
}

TEST(KeyDecoder, EscWaitsForTheRestOfASequence) {
  KeyDecoder decoder(true, kWait);
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed_byte(27, 10.0);
  EXPECT_EQ(decoder.pop(10.0), Key());
  EXPECT_EQ(decoder.pop(10.024), Key());
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_DOUBLE_EQ(*decoder.deadline(), 10.0 + kWait);

  // The rest of an arrow arriving inside the wait makes it an arrow, not Esc.
  decoder.feed_byte('[', 10.02);
  EXPECT_EQ(decoder.pop(10.03), Key());  // the wait runs from the last byte
  decoder.feed_byte('A', 10.04);
  EXPECT_EQ(decoder.pop(10.04), ext(72));
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // Esc alone turns into a key once the wait has passed, and not before.
  decoder.feed_byte(27, 20.0);
  EXPECT_EQ(decoder.pop(20.01), Key());
  EXPECT_EQ(decoder.pop(20.0 + kWait), keys::kEsc);
  EXPECT_EQ(decoder.pop(21.0), Key());

  // A letter arriving after the wait is a letter, not Alt.
  decoder.feed_byte(27, 30.0);
  EXPECT_EQ(decoder.pop(30.1), keys::kEsc);
  decoder.feed_byte('j', 30.1);
  EXPECT_EQ(decoder.pop(30.1), Key('j'));
}

// Input that waited before it was decoded (read only later, all at once)
// keeps the times it came at: bytes further apart than the Esc wait never
// make one key.
TEST(KeyDecoder, BytesFurtherApartThanTheEscWaitStayApart) {
  struct Timed {
    const char* name;
    std::vector<std::pair<char, double>> bytes;
    std::vector<Key> keys;
  };
  const Timed cases[] = {
      {"Esc, a pause, s", {{'\x1b', 0.0}, {'s', 0.2}}, {keys::kEsc, Key('s')}},
      {"Esc and s together", {{'\x1b', 0.0}, {'s', 0.01}}, {keys::alt('s')}},
      {"Esc [, a pause, A", {{'\x1b', 0.0}, {'[', 0.0}, {'A', 0.2}}, {Key('A')}},
      {"Esc, a pause, an arrow",
       {{'\x1b', 0.0}, {'\x1b', 0.5}, {'[', 0.5}, {'A', 0.5}},
       {keys::kEsc, keys::kUp}},
      {"a sequence that came slowly, byte by byte within the wait",
       {{'\x1b', 0.0}, {'[', 0.02}, {'1', 0.04}, {';', 0.06}, {'5', 0.08}, {'C', 0.1}},
       {keys::kCtrlRight}},
  };
  for (const Timed& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder(true, kWait);
    for (const auto& [byte, at] : c.bytes) decoder.feed_byte(static_cast<std::uint8_t>(byte), at);
    std::vector<Key> got;
    for (Key k = decoder.pop(10.0); !k.empty(); k = decoder.pop(10.0)) got.push_back(k);
    EXPECT_EQ(got, c.keys);
  }
}

TEST(KeyDecoder, UnfinishedSequencesAreNeverDeliveredInPieces) {
  for (const std::string_view partial : {"\x1b[", "\x1b[1", "\x1b[1;", "\x1b[[", "\xe2\x94"}) {
    SCOPED_TRACE(std::string(partial.substr(1)));
    KeyDecoder decoder(true, kWait);
    for (const char c : partial) decoder.feed_byte(static_cast<std::uint8_t>(c), 0.0);
    EXPECT_EQ(decoder.pop(0.0), Key());
    EXPECT_EQ(decoder.pop(5.0), Key());  // timed out: dropped, nothing at all comes out
    decoder.feed_byte('x', 5.0);
    EXPECT_EQ(decoder.pop(5.0), Key('x'));
  }
}

TEST(KeyDecoder, KeysStayInOrderAndReadyKeysNeedNoWait) {
  KeyDecoder decoder(true, kWait);
  for (const char c : std::string_view("a\x1b[Bb"))
    decoder.feed_byte(static_cast<std::uint8_t>(c), 0.0);
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_LE(*decoder.deadline(), 0.0);  // ready now: a wait must not sleep
  EXPECT_EQ(decoder.pop(0.0), Key('a'));
  EXPECT_EQ(decoder.pop(0.0), ext(80));
  EXPECT_EQ(decoder.pop(0.0), Key('b'));
  EXPECT_EQ(decoder.pop(0.0), Key());
}

// For the prompts of the UTF-8 reading, a printed character is a key, its
// UTF-8 text; without that reading it is dropped, as are C1 controls always.
TEST(KeyDecoder, PrintedCharactersAreKeysWhenAskedFor) {
  const auto keys = [](std::string_view bytes) {
    KeyDecoder decoder(true, kWait, false, true);
    for (const char c : bytes) decoder.feed_byte(static_cast<std::uint8_t>(c), 0.0);
    std::vector<Key> out;
    for (Key k = decoder.pop(1.0); !k.empty(); k = decoder.pop(1.0)) out.push_back(k);
    return out;
  };
  EXPECT_EQ(keys("\xc3\xbcx"), (std::vector<Key>{Key::unicode(U'\u00FC'), Key('x')}));
  EXPECT_EQ(keys("\xe6\x97\xa5\xf0\x9f\x98\x80"),
            (std::vector<Key>{Key::unicode(U'\u65E5'), Key::unicode(U'\U0001F600')}));
  EXPECT_EQ(keys("\xc2\x9bz"), std::vector<Key>{Key('z')});
  EXPECT_EQ(keys("\xe6\x97z"), std::vector<Key>{Key('z')});
  EXPECT_EQ(decode("\xc3\xbcx"), std::vector<Key>{Key('x')});
  // With a meta key too: é (U+00E9) is no Alt+I here.
  KeyDecoder meta(true, kWait, true, true);
  meta.feed_byte(0xc3, 0.0);
  meta.feed_byte(0xa9, 0.0);
  EXPECT_EQ(meta.pop(1.0), Key::unicode(U'\u00E9'));
  EXPECT_FALSE(Key::unicode(U'\u00FC').is_extended());
  EXPECT_EQ(Key::unicode(U'\u00FC').character(), '\0');
}

}  // namespace
}  // namespace blv::terminal
