// The process side of the console: the command tail, the command interpreter
// run on the terminal, the end of the program, and the report of an error
// stop on standard output.

#include "console/system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "console/console.hpp"
#include "console/text_file.hpp"

extern char** environ;

namespace blv::console {
namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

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

// A program named without a directory is looked up on PATH here, before the
// fork, since the child may only make async-signal-safe calls.
std::string find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = environment("PATH");
  if (path.empty()) path = "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string candidate = path.substr(start, colon - start);
    if (candidate.empty()) candidate = ".";
    candidate.append("/").append(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return program;
}

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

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

  const pid_t child = ::fork();
  if (child == 0) {
    // The interpreter starts as a fresh program: every signal back to its
    // default and none blocked. Only async-signal-safe calls from here on.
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
  if (child < 0) {
    started.fork_error = errno;
  } else {
    ::close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) started.exec_error = error;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  if (report[1] >= 0) ::close(report[1]);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return started;
}

bool lacks_memory(int error) {
  return error == ENOMEM || error == EAGAIN;
}

// Waits for one key on the terminal without showing it, then drops whatever
// else the key sent (the rest of an arrow key's sequence).
void await_key() {
  // Echo goes off before the pause, so keys typed meanwhile are not shown
  // behind the message before they are thrown away.
  struct termios saved {};
  const bool have_termios = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_termios) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  struct timespec pause {
    0, 300'000'000
  };
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (have_termios) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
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
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

void run_shell(std::string_view command) {
  std::vector<std::string> arguments;
  if (command.empty()) {
    std::string program = environment("COMSPEC");
    if (program.empty()) program = environment("SHELL");
    if (program.empty()) program = "/bin/sh";
    arguments.push_back(find_program(program));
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
