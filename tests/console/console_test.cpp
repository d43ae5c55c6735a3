// The console's keyboard on the in-memory backend: Ctrl+L is taken before
// any screen sees a key, on every road a key takes.

#include "console/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_console.hpp"

namespace blv::console {
namespace {

using testing::FakeConsole;

// An ordinary key holding character 12, not an extended key.
constexpr Key kCtrlL{'\x0c'};

TEST(CtrlL, RepaintsAndIsNoScreensKey) {
  {
    SCOPED_TRACE("read_key");
    FakeConsole console;
    // Both keys are already waiting, so a single read_key has to repaint and go on to 'a' instead
    // of handing back an empty key.
    console.backend.push_keys({kCtrlL, Key('a')});
    EXPECT_EQ(read_key(), Key('a'));
    EXPECT_EQ(console.backend.repaints, 1);
  }
  {
    SCOPED_TRACE("wait_key, Ctrl+L pressed twice");
    FakeConsole console;
    console.backend.push_key(kCtrlL, 1.0);
    console.backend.push_key(kCtrlL, 2.0);
    console.backend.push_key(keys::kEnter, 3.0);
    EXPECT_EQ(wait_key(), keys::kEnter);
    EXPECT_EQ(console.backend.repaints, 2);
  }
  {
    SCOPED_TRACE("keys read ahead during a sleep");
    FakeConsole console;
    console.backend.push_key(kCtrlL, 1.0);
    console.backend.push_key(Key('x'), 1.5);
    // The sleep ends after both keys have come: Ctrl+L is acted on meanwhile, and 'x' is kept for
    // the next read_key. The empty key after it shows that nothing else was stored.
    sleep_until(2.0);
    EXPECT_EQ(console.backend.repaints, 1);
    EXPECT_EQ(read_key(), Key('x'));
    EXPECT_EQ(read_key(), Key());
  }
  {
    SCOPED_TRACE("a wait for a key is not ended by Ctrl+L");
    FakeConsole console;
    console.backend.push_key(kCtrlL, 1.0);
    // False although a key came at 1.0: only a key meant for a screen makes the wait true.
    EXPECT_FALSE(wait_for_key_until(5.0));
    EXPECT_EQ(console.backend.repaints, 1);
  }
}

}  // namespace
}  // namespace blv::console
