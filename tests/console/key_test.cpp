// The key type: ordinary keys keep their character, extended keys their PC
// code, and the names give the codes of a PC keyboard.

#include "console/key.hpp"

#include <gtest/gtest.h>

#include "support/fake_console.hpp"

namespace blv::console {
namespace {

TEST(Key, OrdinaryAndExtendedKeysKeepTheirCodes) {
  struct Case {
    const char* name;
    Key key;
    bool extended;
    int character;  // the character's code 0 to 255
    int code;       // the extended code
  };
  const Case cases[] = {
      {"Esc", keys::kEsc, false, 27, 0},
      {"Enter", keys::kEnter, false, 13, 0},
      {"Backspace", keys::kBackspace, false, 8, 0},
      {"a byte above 127", Key('\xe9'), false, 233, 0},
      {"Up", keys::kUp, true, 0, 72},
      {"F1", keys::kF1, true, 0, 59},
      {"Alt+J", keys::kAltJ, true, 0, 36},
      {"F12", keys::kF12, true, 0, 134},
      {"no key", Key(), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key.is_extended(), c.extended);
    EXPECT_EQ(static_cast<unsigned char>(c.key.character()), c.character);
    EXPECT_EQ(c.key.code(), c.code);
    EXPECT_EQ(c.key.empty(), c.character == 0 && c.code == 0);
  }
  // The character 'H' and Up (code 72, the letter's code) are different keys.
  EXPECT_NE(Key('H'), keys::kUp);
  EXPECT_EQ(Key('H').id(), 'H');
}

TEST(Key, NamedKeysHaveThePcCodes) {
  struct Case {
    const char* name;
    Key key;
    int code;
  };
  const Case cases[] = {
      {"Home", keys::kHome, 71},
      {"Page Up", keys::kPageUp, 73},
      {"Left", keys::kLeft, 75},
      {"Right", keys::kRight, 77},
      {"End", keys::kEnd, 79},
      {"Down", keys::kDown, 80},
      {"Page Down", keys::kPageDown, 81},
      {"Insert", keys::kInsert, 82},
      {"Delete", keys::kDelete, 83},
      {"F10", keys::f(10), 68},
      {"F11", keys::f(11), 133},
      {"Alt+Q", keys::alt('q'), 16},
      {"Alt+P", keys::alt('P'), 25},
      {"Alt+A", keys::alt('a'), 30},
      {"Alt+L", keys::alt('l'), 38},
      {"Alt+Z", keys::alt('z'), 44},
      {"Alt+M", keys::alt('M'), 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key, Key::extended(c.code));
  }
  EXPECT_EQ(keys::alt('['), Key());
}

}  // namespace
}  // namespace blv::console
