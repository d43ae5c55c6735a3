// The description of the program's terminal: which of its bytes each way out
// and each way back in writes, read from a pipe in place of the terminal.

#include "console/terminal_state.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

namespace blv::console {
namespace {

class TerminalStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_.data(), O_NONBLOCK | O_CLOEXEC), 0);
    TerminalChanges& changes = terminal_changes();
    changes.have_modes = false;  // a pipe has none to set
    changes.leave.set("<leave>");
    changes.enter.set("<enter>");
    changes.shape_reset.set("<shape>");
  }
  void TearDown() override {
    release();
    for (const int fd : pipe_) ::close(fd);
  }

  [[nodiscard]] int terminal() const { return pipe_[1]; }
  // What has been written since the last call.
  std::string written() {
    std::string out;
    std::array<char, 256> buffer{};
    for (ssize_t n = 0; (n = ::read(pipe_[0], buffer.data(), buffer.size())) > 0;) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  std::array<int, 2> pipe_{-1, -1};
};

TEST_F(TerminalStateTest, EachWayOutAndBackWritesWhatIsHeld) {
  const termios modes{};
  struct Case {
    const char* name;
    bool holding;
    bool full_screen;
    bool shape_changed;
    const char* back;         // give_terminal_back
    const char* again;        // take_terminal_again
    const char* from_signal;  // give_terminal_back_from_signal
  };
  const Case cases[] = {
      {"nothing held", false, false, false, "", "", ""},
      {"modes only (the key wait)", true, false, false, "", "", ""},
      {"full screen", true, true, false, "<leave>", "<enter>", "\x18<leave>"},
      {"full screen, a shape sent", true, true, true, "<leave><shape>", "<enter>",
       "\x18<leave><shape>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release();
    if (c.holding) hold(modes, c.full_screen);
    terminal_changes().shape_changed = c.shape_changed ? 1 : 0;
    give_terminal_back(terminal());
    EXPECT_EQ(written(), c.back);
    give_terminal_back(terminal());
    EXPECT_EQ(written(), "") << "given back twice";
    take_terminal_again(terminal());
    EXPECT_EQ(written(), c.again);
    give_terminal_back_from_signal(terminal());
    EXPECT_EQ(written(), c.from_signal);
  }
}

TEST_F(TerminalStateTest, ReleasedNothingIsGivenBackAgain) {
  hold(termios{}, true);
  terminal_changes().shape_changed = 1;
  release();
  give_terminal_back_from_signal(terminal());
  take_terminal_again(terminal());
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace blv::console
