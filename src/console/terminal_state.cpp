// The description of the program's terminal, and the two ways between the
// program's terminal and the user's. Only async-signal-safe calls: the
// signal handlers of the painter and of the error stop's key wait use them.

#include "console/terminal_state.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "console/signals.hpp"

namespace blv::console {
namespace {

// The terminal's description lives as long as the process: a signal may come
// after the painter has gone (in the error stop's key wait).
TerminalChanges g_changes;

void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// True when another process group holds the foreground of the terminal at
// fd. A terminal that is not the controlling one has no foreground to hold.
bool in_background(int fd) noexcept {
  const pid_t group = ::tcgetpgrp(fd);
  return group > 0 && group != ::getpgrp();
}

}  // namespace

TerminalChanges& terminal_changes() noexcept {
  return g_changes;
}

void hold(const termios& modes, bool full_screen) noexcept {
  // A handler that comes in between sees nothing held, never half a termios.
  g_changes.holding = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_changes.held = modes;
  g_changes.full_screen = full_screen ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_changes.taken = 1;
  g_changes.holding = 1;
}

void release() noexcept {
  g_changes.holding = 0;
  g_changes.full_screen = 0;
  g_changes.shape_changed = 0;
  g_changes.taken = 0;
}

namespace {

bool give_back(int fd, std::string_view first) noexcept {
  TerminalChanges& t = g_changes;
  if (t.holding == 0 || t.taken == 0 || in_background(fd)) return false;
  t.taken = 0;
  if (t.full_screen != 0) {
    write_all(fd, first);
    write_all(fd, t.leave.view());
  }
  if (t.shape_changed != 0) write_all(fd, t.shape_reset.view());
  if (t.have_modes) set_modes(fd, t.found);
  return true;
}

}  // namespace

bool give_terminal_back(int fd) noexcept {
  return give_back(fd, "");
}

bool give_terminal_back_from_signal(int fd) noexcept {
  return give_back(fd, "\x18");
}

bool take_terminal_again(int fd) noexcept {
  TerminalChanges& t = g_changes;
  if (t.holding == 0 || in_background(fd)) return false;
  set_modes(fd, t.held);
  if (t.full_screen != 0) write_all(fd, t.enter.view());
  t.taken = 1;
  return true;
}

}  // namespace blv::console
