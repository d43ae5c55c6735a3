// The timed waits on the fake clock: the indicator's pictures in turn, the key
// that ends it, and a delay that lasts its time and leaves keys alone.

#include "widgets/timing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fake_console.hpp"

namespace blv::widgets {
namespace {

using console::Colour;

// About 0.055 seconds. Cases give key times in ticks and multiply by this to get seconds on the
// fake clock.
constexpr double kTick = 1.0 / 18.2;

// Each key time ends in half a tick, apart from the key already waiting, so rounding cannot push
// it over the boundary between two pictures. The four pictures repeat: at 18.7 ticks, 18 have
// passed, and 18 mod 4 is 2, which gives picture 3.
TEST(PauseIndicatorTest, PicturesTurnOncePerTickUntilAKey) {
  struct Case {
    std::string_view name;
    double key_at;           // in ticks
    std::string_view field;  // columns 35 to 45 of row 23 at return
  };
  const Case cases[] = {
      {"key already waiting", 0.0, " / Pause \\ "},   {"during picture 1", 0.5, " / Pause \\ "},
      {"during picture 2", 1.5, " - Pause - "},       {"during picture 3", 2.5, " \\ Pause / "},
      {"during picture 4", 3.5, " | Pause | "},       {"back to picture 1", 4.5, " / Pause \\ "},
      {"after a second", 18.2 + 0.5, " \\ Pause / "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    // A start other than zero shows that pictures count from the call. Fifty seconds is 910 ticks,
    // and 910 mod 4 is 2, so counting from the clock's own zero would begin at picture 3.
    fake.backend.now = 50.0;
    fake.backend.push_key(console::Key('x'), 50.0 + c.key_at * kTick);
    console::set_colour(13, 5);
    pause_indicator();

    const console::Screen& s = fake.screen();
    std::string field;
    for (int column = 35; column <= 45; ++column) field += static_cast<char>(s.cell(23, column).ch);
    EXPECT_EQ(field, c.field);
    // The return may not come before the key, nor more than one tick after it.
    EXPECT_GE(fake.backend.now, 50.0 + c.key_at * kTick);
    EXPECT_LE(fake.backend.now, 50.0 + (c.key_at + 1.0) * kTick);
  }
}

// Only background 5 survives from the caller. Foreground 13 gives way to 15 for the word and its
// blanks, and to 7 for the turning bars at columns 36 and 44.
TEST(PauseIndicatorTest, ColoursKeepTheCallersBackground) {
  testing::FakeConsole fake;
  fake.backend.push_key(console::Key('x'), 2.5 * kTick);
  console::set_colour(13, 5);
  pause_indicator();

  const console::Screen& s = fake.screen();
  const Colour word{15, false, 5};
  const Colour bars{7, false, 5};
  struct Probe {
    int column;
    Colour colour;
  };
  for (const Probe& p : {Probe{35, word}, Probe{36, bars}, Probe{37, word}, Probe{38, word},
                         Probe{42, word}, Probe{43, word}, Probe{44, bars}, Probe{45, word}}) {
    SCOPED_TRACE(::testing::Message() << "column " << p.column);
    EXPECT_EQ(s.cell(23, p.column).colour, p.colour);
  }
  // The caller's foreground is not restored: the bars' colour stays current, and the cursor rests
  // on the field's last column.
  EXPECT_EQ(s.colour(), bars);
  EXPECT_EQ(console::cursor_row(), 23);
  EXPECT_EQ(console::cursor_column(), 45);
}

TEST(PauseIndicatorTest, ConsumesExactlyTheKeyThatEndsIt) {
  struct Case {
    std::string_view name;
    std::vector<console::Key> keys;
    console::Key next_read;
  };
  const Case cases[] = {
      {"extended key, both characters", {console::keys::kUp}, {}},
      {"function key", {console::keys::kF1}, {}},
      {"Esc, and the key after it stays", {testing::kEsc, console::Key('q')}, console::Key('q')},
      {"extended key, and the key after it stays",
       {console::keys::kDown, testing::kEnter},
       testing::kEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    // All keys of a case arrive at the same moment, so a second key is already waiting when the
    // first ends the indicator.
    for (const console::Key key : c.keys) fake.backend.push_key(key, 1.5 * kTick);
    pause_indicator();
    // An empty key means nothing is left, so a leftover half of an extended key would show up
    // here.
    EXPECT_EQ(console::read_key(), c.next_read);
  }
}

TEST(DelayTest, ReturnsOnTimeAndLeavesKeysForTheCaller) {
  struct Case {
    std::string_view name;
    double seconds;
    double returns_at;
    // Empty when the delay returns before 100.1, as the zero and negative cases do at 100.0. The
    // 0.25 delay ends at 100.25, after the key has arrived, and must neither stop early nor
    // swallow it.
    console::Key readable_after;  // the key pushed at 100.1 is not read by the delay
  };
  const Case cases[] = {
      {"loading box", 0.25, 100.25, console::Key('k')},
      {"not-found message", 1.5, 101.5, console::Key('k')},
      {"zero", 0.0, 100.0, {}},
      {"negative", -1.0, 100.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeConsole fake;
    fake.backend.now = 100.0;
    fake.backend.push_key(console::Key('k'), 100.1);
    delay(c.seconds);
    EXPECT_DOUBLE_EQ(fake.backend.now, c.returns_at);
    EXPECT_EQ(console::read_key(), c.readable_after);
  }
}

}  // namespace
}  // namespace blv::widgets
