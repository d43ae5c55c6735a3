// The helpers of blv_run.hpp. run_piped forks blv with three pipes and reads
// both outputs until they close, so a program that never ends is killed at the
// bound instead of hanging the test.

#include "e2e/blv_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace blv::testing {
namespace {

using Clock = std::chrono::steady_clock;

void make_pipe(std::array<int, 2>& ends) {
  // Close-on-exec matters for the child: dup2 clears the flag on descriptors 0 to 2, so only those
  // three survive execv. Otherwise blv would hold its own copy of the writing end of its input and
  // never see that input end.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X in place, so the pattern has to be a writable string; afterwards it
  // holds the directory's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "blv-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the whole test program.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = std::filesystem::path(path_) / name;
  // name may contain folders, as in "shut/inside.log", so the missing ones are made first.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}

PtyOptions blv_options(const std::string& directory, std::vector<std::string> arguments,
                       std::vector<std::string> environment) {
  PtyOptions options;
  options.program = kBlv;
  options.arguments = std::move(arguments);
  options.directory = directory;
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  return options;
}

std::string numbered_lines(std::string_view name, int count, std::string_view ending) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += std::string(name) + " " + std::to_string(n) + std::string(ending);
  }
  return text;
}

std::string trimmed_row(const PtySession& session, int row) {
  std::string text = session.row(row);
  const std::size_t end = text.find_last_not_of(' ');
  // "ab  " has its last non-blank at 1 and is cut from 2 on; a row of blanks alone gives npos and
  // becomes empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string cells(const PtySession& session, int row, int column, int count) {
  std::string text;
  // column and count are in screen cells, not bytes, so a box glyph of several bytes still counts
  // once.
  for (int c = column; c < column + count; ++c) text += session.cell(row, c).glyph;
  return text;
}

bool answer_any_key(PtySession& session) {
  if (!session.wait_until([&] { return (session.modes().c_lflag & ICANON) == 0; })) return false;
  // Keys that come during the short pause before the wait are dropped, so
  // one is sent again until the program has ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
  while (std::chrono::steady_clock::now() < end) {
    session.send("x");
    if (session.wait_exit(0.1)) return true;
  }
  return false;
}

long status_line(const PtySession& session) {
  const std::string status = session.row(25);
  const std::size_t at = status.find("Line:");
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  // The 5 skips "Line:" itself, and strtol skips blanks after it, so "Line:   47" gives 47. With
  // no digits there, end stays at the starting point and the result is -1.
  const long number = std::strtol(status.c_str() + at + 5, &end, 10);
  return end == status.c_str() + at + 5 ? -1 : number;
}

PipedRun run_piped(const std::vector<std::string>& arguments, std::string_view stdin_bytes,
                   double seconds) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::setsid();  // no controlling terminal: blv cannot reach the test's own
    std::vector<std::string> words = {kBlv};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and stay
    // unchanged until execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(kBlv, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Small inputs fit the pipe; a program that does not read them is no matter.
  const ssize_t written = ::write(in[1], stdin_bytes.data(), stdin_bytes.size());
  static_cast<void>(written);
  ::close(in[1]);

  PipedRun run;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::array<pollfd, 2> fds = {pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  // Same order as fds: index i ties each pipe to the string that collects it.
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && Clock::now() < end) {
    // The 50 ms limit brings a silent program back to the deadline check; a timeout and an
    // interrupted poll both just go round again.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A hang-up is reported even though only POLLIN was asked for, so any event leads to a read,
      // which then returns 0 and retires the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // A pipe still open here means the time ran out; the kill must precede waitpid, which would
  // otherwise wait for a program that may never end.
  if (open > 0) ::kill(child, SIGKILL);
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit with 3 gives 3, and the SIGKILL above gives -9. 127 is also what the child returns
  // when execv fails.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

}  // namespace blv::testing
