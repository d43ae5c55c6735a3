// The ways out by signal and the terminal's foreground. Only calls that are
// async-signal-safe: the handlers of the painter and of the error stop's key
// wait end the program through here.

#include "console/signals.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace blv::console {
namespace {

volatile pid_t g_terminal_child = 0;

// Holds SIGTTOU off for as long as it lives.
class TtouHeld {
 public:
  TtouHeld() noexcept {
    sigset_t ttou;
    ::sigemptyset(&ttou);
    ::sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old_);
  }
  TtouHeld(const TtouHeld&) = delete;
  TtouHeld& operator=(const TtouHeld&) = delete;
  ~TtouHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_{};
};

// True when child has ended within seconds (and has been waited for).
bool ended_within(pid_t child, double seconds) noexcept {
  constexpr long kStepNanoseconds = 10'000'000;
  for (double waited = 0; waited < seconds; waited += 0.01) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno == ECHILD)) return true;
    struct timespec step {
      0, kStepNanoseconds
    };
    ::nanosleep(&step, nullptr);
  }
  return false;
}

// Where a signal for the terminal child goes: its own process group, which
// holds its jobs too; but a child in ours (where it could not be given a group
// of its own) alone, never our parent. 0 when there is no child.
pid_t child_target() noexcept {
  const pid_t child = g_terminal_child;
  if (child <= 0) return 0;
  const pid_t group = ::getpgid(child);
  return group > 0 && group != ::getpgrp() ? -group : child;
}

// Raises signal_number with its default action, from inside its own handler,
// where it is blocked: it is let through.
void raise_by_default(int signal_number) noexcept {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal_number, &plain, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
}

}  // namespace

SignalKind kind_of(int signal_number) noexcept {
  switch (signal_number) {
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return SignalKind::kStops;
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGPIPE:
    case SIGIO:
    case SIGPWR:
    case SIGSTKFLT:
      return SignalKind::kEnds;
    default:
      // The real-time signals end a program by default too; those below
      // SIGRTMIN belong to the C library's threads.
      return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX ? SignalKind::kEnds
                                                                    : SignalKind::kOther;
  }
}

SignalHandlers::SignalHandlers(const Actions& actions) noexcept {
  auto handler_of = [&](int number) -> void (*)(int) {
    if (number == SIGCONT) return actions.on_continue;
    if (number == SIGWINCH) return actions.on_resize;
    switch (kind_of(number)) {
      case SignalKind::kEnds:
        return actions.on_end;
      case SignalKind::kStops:
        return actions.on_stop;
      case SignalKind::kOther:
        break;
    }
    return nullptr;
  };
  sigset_t answered;
  ::sigemptyset(&answered);
  for (int number = 1; number < NSIG; ++number) {
    if (handler_of(number) != nullptr) ::sigaddset(&answered, number);
  }
  for (int number = 1; number < NSIG; ++number) {
    void (*handler)(int) = handler_of(number);
    if (handler == nullptr) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    action.sa_mask = answered;
    if (kind_of(number) == SignalKind::kStops) ::sigemptyset(&action.sa_mask);
    const auto at = static_cast<std::size_t>(number);
    installed_[at] = ::sigaction(number, &action, &old_[at]) == 0;
  }
}

SignalHandlers::~SignalHandlers() {
  for (int number = 1; number < NSIG; ++number) {
    const auto at = static_cast<std::size_t>(number);
    if (installed_[at]) ::sigaction(number, &old_[at], nullptr);
  }
}

void end_by_signal(int signal_number) noexcept {
  raise_by_default(signal_number);
  // Not reached for the signals that end a program by default.
  ::_exit(128 + signal_number);
}

void stop_by_signal(int signal_number, const struct sigaction& handler) noexcept {
  raise_by_default(signal_number);  // stops here until SIGCONT
  ::sigaction(signal_number, &handler, nullptr);
}

bool give_foreground(int fd, pid_t group) noexcept {
  const TtouHeld held;
  if (::tcgetpgrp(fd) == group) return true;
  return ::tcsetpgrp(fd, group) == 0;
}

bool take_foreground(int fd) noexcept {
  return give_foreground(fd, ::getpgrp());
}

void set_modes(int fd, const termios& modes) noexcept {
  const TtouHeld held;
  while (::tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

void set_terminal_child(pid_t child) noexcept {
  g_terminal_child = child;
}

void stop_terminal_child() noexcept {
  const pid_t target = child_target();
  if (target != 0) ::kill(target, SIGSTOP);
}

void continue_terminal_child(int fd) noexcept {
  const pid_t target = child_target();
  if (target == 0) return;
  if (target < 0) {
    // Continued in the background (bg): the terminal is the shell's, and the
    // child waits, stopped, for the continue that a later fg sends us.
    const pid_t foreground = ::tcgetpgrp(fd);
    if (foreground >= 0 && foreground != ::getpgrp() && foreground != -target) return;
    static_cast<void>(give_foreground(fd, -target));
  }
  ::kill(target, SIGCONT);
}

void hang_up_terminal_child(int fd) noexcept {
  const pid_t child = g_terminal_child;
  const pid_t target = child_target();
  if (target == 0) return;
  ::kill(target, SIGHUP);
  ::kill(target, SIGCONT);
  if (!ended_within(child, 1.0)) {
    ::kill(target, SIGKILL);
    static_cast<void>(ended_within(child, 1.0));
  }
  g_terminal_child = 0;
  static_cast<void>(take_foreground(fd));
}

}  // namespace blv::console
