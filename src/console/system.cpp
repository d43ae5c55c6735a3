// The process side of the console: the command tail, the command interpreter
// run on the terminal, the end of the program, and the report of an error
// stop on standard output.

#include "console/system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "console/ascii.hpp"
#include "console/console.hpp"
#include "console/signals.hpp"
#include "console/terminal_state.hpp"
#include "console/text_file.hpp"

extern char** environ;

namespace blv::console {
namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr int kOutputFailedStatus = 255;

// The outcome of starting a program: 0 when it ran, else the errno of the
// fork or exec that failed.
struct Started {
  int fork_error = 0;
  int exec_error = 0;
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool runnable(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The program that a name from the environment stands for, nullopt when none
// can be run. Nothing is ever taken from the current directory, which is the
// log directory, where anyone may have put a file of any name: a name with a
// '/' counts only when it starts with one (a Windows path written with
// slashes, C:/WINDOWS/cmd.exe, or ./x would resolve there), and a name
// without is looked up on PATH here, before the fork (the child may only make
// async-signal-safe calls), and only in the directories PATH names outright,
// an empty or relative entry being the current directory again.
std::optional<std::string> find_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/' && runnable(program)) return program;
    return std::nullopt;
  }
  std::string path = environment("PATH");
  if (path.empty()) path = "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string candidate = path.substr(start, colon - start);
    start = colon + 1;
    if (candidate.empty() || candidate.front() != '/') continue;
    candidate.append("/").append(program);
    if (runnable(candidate)) return candidate;
  }
  return std::nullopt;
}

// The interpreter that an empty command starts: COMSPEC when it names a
// program that can be run (a DOS variable that a Linux environment may inherit
// with a Windows path is passed over), else SHELL, else /bin/sh. A SHELL that
// names nothing that can be run: nullopt.
std::optional<std::string> interpreter() {
  if (std::optional<std::string> comspec = find_program(environment("COMSPEC"))) return comspec;
  const std::string shell = environment("SHELL");
  if (!shell.empty()) return find_program(shell);
  return std::string("/bin/sh");
}

// Writes text to standard output; on failure says so on standard error and
// ends: as a hang-up where the terminal is gone (EIO), else with status 255.
void write_stdout(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return;
  const int error = errno;
  if (error == EIO) end_by_signal(SIGHUP);
  const std::string line =
      std::string("blv: cannot write to standard output: ") + std::strerror(error) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Nothing more can be shown; the buffered rest would only fail again at exit.
  std::_Exit(kOutputFailedStatus);
}

// Waits until the interpreter has ended. An interpreter that stops (its own
// `suspend`, Ctrl+Z in one without job control, or a read from the
// background) is treated as its job-control shell would treat it: this
// program stops in turn, so that a shell above it sees the stop (where there
// is none, in an orphaned group, the stop is void and returns at once); when
// it goes on, the interpreter gets the terminal and a SIGCONT, so that nothing
// is left waiting for ever. (The stop handler of a full-screen program does
// the same; a second continue is harmless.)
void wait_for_interpreter(pid_t child) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WUNTRACED);
    if (done < 0 && errno == EINTR) continue;
    if (done != child || !WIFSTOPPED(status)) return;
    ::raise(SIGTSTP);
    continue_terminal_child(STDIN_FILENO);
  }
}

// In the child between fork and exec, and in the parent after the fork: the
// child is put in a process group of its own, as a shell puts a job, and that
// group is given the terminal when ours holds it. Both do it, so that neither
// order of running after the fork leaves the interpreter reading the terminal
// from the background; the parent's setpgid fails harmlessly once the child
// has done it and gone on to exec.
void make_foreground_job(pid_t child, pid_t our_group) noexcept {
  ::setpgid(child, child);
  if (::tcgetpgrp(STDIN_FILENO) == our_group) {
    static_cast<void>(give_foreground(STDIN_FILENO, child));
  }
}

// The state letter of a process ('T' when it is stopped) from its stat file
// in /proc, read afresh; 0 when it cannot be read (the process is gone).
// Async-signal-safe.
char process_state(int stat_fd) noexcept {
  std::array<char, 256> text{};  // the state follows the name, of 16 bytes at most
  const ssize_t got = ::pread(stat_fd, text.data(), text.size(), 0);
  for (ssize_t i = got - 3; i >= 0; --i) {
    if (text[static_cast<std::size_t>(i)] == ')') return text[static_cast<std::size_t>(i) + 2];
  }
  return 0;
}

// A stop of this program that it never sees (SIGSTOP) would leave the
// interpreter holding the terminal beside the shell that takes it back: a
// reader already waiting in read() gets the next keys typed to that shell,
// and a bash, which ignores SIGTTIN, reads the end of input and quits. No
// signal tells another process of a stop, so a watcher in a process of its
// own looks at this one's state and stops the interpreter's group with it.
// The continue, seen or not, is this program's own (continue_terminal_child
// in the continue handler). The watcher lives as long as the object, and
// never outlives this program.
class StopWatcher {
 public:
  explicit StopWatcher(pid_t group) {
    const pid_t program = ::getpid();
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/stat", static_cast<int>(program));
    // Forked with every signal blocked: until the watcher stands in a group
    // of its own, a signal meant for this program must not run this
    // program's handlers in it. It keeps them blocked for good.
    sigset_t all;
    sigset_t old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    watcher_ = ::fork();
    if (watcher_ == 0) watch(program, group, path.data());
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;
  ~StopWatcher() {
    if (watcher_ <= 0) return;
    ::kill(watcher_, SIGKILL);
    while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  // In the forked watcher: async-signal-safe calls only.
  [[noreturn]] static void watch(pid_t program, pid_t group, const char* stat_path) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program) ::_exit(0);
    ::prctl(PR_SET_NAME, "blv stop watch");
    // Out of reach of what is sent to the program's job or the terminal's
    // groups, with no descriptor that would keep a file or the terminal open.
    ::setpgid(0, 0);
    ::close_range(0, ~0U, 0);
    const int stat_fd = ::open(stat_path, O_RDONLY | O_CLOEXEC);
    // A look every 50 ms: well before anyone can type to the shell that
    // takes the terminal back, and next to nothing in processor time.
    constexpr long kStepNanoseconds = 50'000'000;
    bool stopped_with_us = false;
    for (;;) {
      struct timespec step {
        0, kStepNanoseconds
      };
      ::nanosleep(&step, nullptr);
      const char state = process_state(stat_fd);
      if (state == 0) ::_exit(0);
      if (state != 'T') {
        stopped_with_us = false;
      } else if (!stopped_with_us) {
        ::kill(-group, SIGSTOP);
        stopped_with_us = true;
        // Continued meanwhile: its continue came before our stop.
        if (process_state(stat_fd) != 'T') ::kill(-group, SIGCONT);
      }
    }
  }

  pid_t watcher_ = -1;
};

// Runs argv on the terminal and waits for it, ignoring Ctrl+C and Ctrl+\ in
// the meantime as system() does, so that they reach the child alone.
Started run_and_wait(const std::vector<std::string>& arguments) {
  Started started;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    started.fork_error = errno;
    return started;
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigset_t child_mask;
  sigset_t old_mask;
  sigemptyset(&child_mask);
  sigaddset(&child_mask, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_mask, &old_mask);
  // Every signal waits across the fork: the child must not run our handlers
  // before it has reset them, and a signal that ends us must find the child
  // already known, so that it is hung up with us rather than left reading
  // the terminal beside the user's shell.
  sigset_t all;
  sigset_t child_blocked;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &child_blocked);

  const pid_t our_group = ::getpgrp();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on. With every signal still
    // blocked, SIGTTOU cannot stop the child as it takes the terminal.
    make_foreground_job(::getpid(), our_group);
    // The interpreter starts as a fresh program: every signal back to its
    // default and none blocked.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      sigaction(signal_number, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(report[0]);
    ::execve(argv[0], argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t sent = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int fork_error = errno;
  if (child > 0) {
    make_foreground_job(child, our_group);
    set_terminal_child(child);
  }
  sigprocmask(SIG_SETMASK, &child_blocked, nullptr);
  if (child < 0) {
    started.fork_error = fork_error;
  } else {
    ::close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) started.exec_error = error;
    {
      std::optional<StopWatcher> watcher;
      if (started.exec_error == 0 && ::isatty(STDIN_FILENO) != 0 && ::getpgid(child) == child) {
        watcher.emplace(child);
      }
      wait_for_interpreter(child);
    }
    set_terminal_child(0);
  }
  ::close(report[0]);
  if (report[1] >= 0) ::close(report[1]);
  // An interpreter that ends without giving the terminal back (killed, or
  // one with job control that made its own group the foreground) would leave
  // every read of ours failing: the terminal is taken back here.
  static_cast<void>(take_foreground(STDIN_FILENO));
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return started;
}

bool lacks_memory(int error) {
  return error == ENOMEM || error == EAGAIN;
}

// The key wait's handlers: the terminal given back as its description says,
// then the signal's own action; after a stop, and at any continue in the
// foreground (a SIGSTOP that no handler sees leaves the shell's modes on the
// terminal), the key wait's modes again.
void on_end_in_key_wait(int signal_number) {
  give_terminal_back(STDIN_FILENO);
  end_by_signal(signal_number);
}

void on_stop_in_key_wait(int signal_number) {
  const int saved_errno = errno;
  give_terminal_back(STDIN_FILENO);
  struct sigaction again {};
  again.sa_handler = on_stop_in_key_wait;
  again.sa_flags = SA_RESTART;
  sigemptyset(&again.sa_mask);
  stop_by_signal(signal_number, again);
  take_terminal_again(STDIN_FILENO);
  errno = saved_errno;
}

void on_continue_in_key_wait(int) {
  const int saved_errno = errno;
  take_terminal_again(STDIN_FILENO);
  errno = saved_errno;
}

// The key wait's modes (no echo, a key at a time) for as long as it lives,
// given back on every way out: its end, and the signals that end or stop the
// program meanwhile.
class KeyWaitModes {
 public:
  KeyWaitModes() {
    TerminalChanges& changes = terminal_changes();
    if (!changes.have_modes) changes.have_modes = ::tcgetattr(STDIN_FILENO, &changes.found) == 0;
    if (!changes.have_modes) return;
    termios modes = changes.found;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    handlers_.emplace(SignalHandlers::Actions{on_end_in_key_wait, on_stop_in_key_wait,
                                              on_continue_in_key_wait, nullptr});
    hold(modes, false);
    take_terminal_again(STDIN_FILENO);
  }
  KeyWaitModes(const KeyWaitModes&) = delete;
  KeyWaitModes& operator=(const KeyWaitModes&) = delete;
  ~KeyWaitModes() {
    if (!handlers_) return;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    give_terminal_back(STDIN_FILENO);
    release();
    handlers_.reset();
  }

  // The end of input, or an error that stays, ends the program as a hang-up.
  [[noreturn]] void hang_up() {
    give_terminal_back(STDIN_FILENO);
    end_by_signal(SIGHUP);
  }

 private:
  std::optional<SignalHandlers> handlers_;
};

// Waits for one key on the terminal without showing it, then drops whatever
// else the key sent (the rest of an arrow key's sequence).
void await_key() {
  // Echo goes off before the pause, so keys typed meanwhile are not shown
  // behind the message before they are thrown away.
  KeyWaitModes modes;
  struct timespec pause {
    0, 300'000'000
  };
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  bool foreground_taken = false;
  for (;;) {
    char key = 0;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 1) return;
    if (got < 0 && errno == EINTR) continue;
    // A read from the background fails until the terminal is ours again.
    if (got < 0 && errno == EIO && !foreground_taken) {
      foreground_taken = true;
      if (take_foreground(STDIN_FILENO)) continue;
    }
    modes.hang_up();
  }
}

}  // namespace

std::string command_tail(std::span<const char* const> arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size()
                                                                 : tail.find_first_not_of(' '));
  return ascii_upper(tail);
}

void run_shell(std::string_view command) {
  std::vector<std::string> arguments;
  if (command.empty()) {
    std::optional<std::string> program = interpreter();
    if (!program) error_stop(message::kIllegalFunctionCall);
    arguments.push_back(*program);
  } else {
    arguments = {"/bin/sh", "-c", std::string(command)};
  }

  suspend_terminal();
  const Started started = run_and_wait(arguments);
  resume_terminal();

  if (started.fork_error != 0) {
    error_stop(lacks_memory(started.fork_error) ? message::kOutOfMemory
                                                : message::kIllegalFunctionCall);
  }
  if (started.exec_error != 0) {
    error_stop(lacks_memory(started.exec_error) ? message::kOutOfMemory
                                                : message::kIllegalFunctionCall);
  }
}

void end_program(int status) {
  close_text();
  throw ProgramEnd{status};
}

void report_error_stop(const ErrorStop& error) {
  write_stdout(error.report());
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return;
  write_stdout("\n");
  write_stdout(kHitAnyKey);
  await_key();
  write_stdout("\n");
}

void write_plain(std::string_view text) {
  write_stdout(text);
}

}  // namespace blv::console
