// The keyboard decoder: terminal byte sequences and curses keys in, the keys of
// read_key out, with the Esc wait driven by explicit times.

#include "terminal/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"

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
      {"modified arrow", "\x1b[1;5Az", {Key('z')}},
      {"modified ss3", "\x1bO5Az", {Key('z')}},
      {"focus in", "\x1b[Iz", {Key('z')}},
      {"focus out", "\x1b[Oz", {Key('z')}},
      {"shift tab", "\x1b[Zz", {Key('z')}},
      {"sgr mouse", "\x1b[<0;12;5Mz", {Key('z')}},
      {"x10 mouse", "\x1b[M !!z", {Key('z')}},
      {"cursor report", "\x1b[12;40Rz", {Key('z')}},
      {"alt digit",
       "\x1b"
       "5z",
       {Key('z')}},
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

TEST(KeyDecoder, MetaBitIsAltOnlyOutsideUtf8) {
  EXPECT_EQ(decode("\xea", false), std::vector<Key>{ext(36)});  // 'j' | 0x80
  EXPECT_EQ(decode("\xcaz", false), (std::vector<Key>{ext(36), Key('z')}));
  EXPECT_EQ(decode("\xb5z", false), std::vector<Key>{Key('z')});  // '5' | 0x80: no code
  EXPECT_EQ(decode("\xea", true), std::vector<Key>{});            // a broken UTF-8 lead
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
      {"U+00B5 is below the range", "\xc2\xb5z", {Key('z')}},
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
  EXPECT_FALSE(Key::unicode(U'\u00FC').is_extended());
  EXPECT_EQ(Key::unicode(U'\u00FC').character(), '\0');
}

}  // namespace
}  // namespace blv::terminal
