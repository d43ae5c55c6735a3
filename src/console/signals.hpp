#pragma once
// The ways out by signal and the terminal's foreground, shared by the painter
// (full-screen mode) and the process side (the interpreter, the error stop's
// key wait). Everything here is async-signal-safe: the signal handlers call it.

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <array>

namespace blv::console {

// What becomes of a signal while the program holds the terminal.
enum class SignalKind {
  // Left as it is: job control's own (SIGCONT, SIGWINCH, SIGCHLD), the faults
  // of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
  // SIGTRAP), the two that cannot be caught, and SIGXFSZ, which is ignored.
  kOther,
  // Ends the program by default, and a user, a parent or a limit sends it:
  // the terminal is given back, then the signal's own action ends the program.
  kEnds,
  // Stops the program by default (Ctrl+Z, a read or a change of modes from
  // the background): the terminal is given back, then the program stops.
  kStops,
};
[[nodiscard]] SignalKind kind_of(int signal_number) noexcept;

// The handlers of every signal the program answers, for as long as this
// lives; then the old ones are back. Each handler runs with the others held
// off, but the stop handler, which must see a continue come while it waits.
class SignalHandlers {
 public:
  struct Actions {
    void (*on_end)(int);       // every signal that ends the program
    void (*on_stop)(int);      // every signal that stops it
    void (*on_continue)(int);  // SIGCONT
    void (*on_resize)(int);    // SIGWINCH; nullptr leaves it alone
  };
  explicit SignalHandlers(const Actions& actions) noexcept;
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;
  ~SignalHandlers();

 private:
  std::array<struct sigaction, NSIG> old_{};
  std::array<bool, NSIG> installed_{};
};

// Ends the process by signal_number itself: its default action back, the
// signal unblocked and raised, so that a parent sees the death by that signal
// (a shell loop around the program stops on Ctrl+C, and $? reads 128 + n).
[[noreturn]] void end_by_signal(int signal_number) noexcept;

// From inside the handler of a stop signal (SIGTSTP): stops the process as
// the signal's default action does, so that the shell above sees the stop, and
// once it goes on puts handler back as the signal's action.
void stop_by_signal(int signal_number, const struct sigaction& handler) noexcept;

// Makes group the terminal's foreground, with SIGTTOU held off (a process in
// the background that asks is stopped by it). False when the terminal refuses
// (it is not this session's any more).
bool give_foreground(int fd, pid_t group) noexcept;
// The same for the caller's own process group.
bool take_foreground(int fd) noexcept;

// tcsetattr with SIGTTOU held off, so that giving the modes back from the
// background never stops the program.
void set_modes(int fd, const termios& modes) noexcept;

// The program that runs on the terminal for this one (the interpreter), in a
// process group of its own that holds the terminal's foreground; 0 when none.
// A signal that ends the program hangs it up first; one that stops the
// program stops it too, and a continue continues it.
void set_terminal_child(pid_t child) noexcept;

// As a job-control shell does to its job when it is itself stopped: stops the
// child's process group (the child alone when it shares ours), before the
// program stops, so that nothing of it reads the terminal meanwhile.
void stop_terminal_child() noexcept;
// When the program goes on in the foreground (or where no one holds the
// terminal): gives the child's group the terminal and continues it. In the
// background the child is left stopped until the program is brought to the
// foreground. Nothing without a child.
void continue_terminal_child(int fd) noexcept;

// As a terminal that hangs up does to its foreground: SIGHUP and SIGCONT to the
// child's process group (to the child alone when it shares ours), then up to a
// second for it to end, and the terminal taken back. Nothing without a child.
void hang_up_terminal_child(int fd) noexcept;

}  // namespace blv::console
