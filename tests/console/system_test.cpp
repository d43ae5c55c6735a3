// The process side of the console: the command tail, the interpreter run on
// the terminal, the end of the program and the error stop's report.

#include "console/system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/error.hpp"
#include "console/text_file.hpp"
#include "support/fake_console.hpp"
#include "temp_dir.hpp"

namespace blv::console {
namespace {

using testing::stop_message;

TEST(CommandTail, JoinsTrimsAndCapitalises) {
  struct Case {
    std::string_view name;
    std::vector<const char*> arguments;
    std::string tail;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"two words", {"/ver", "x"}, "/VER X"},
      {"leading blanks", {"  /ver", "x"}, "/VER X"},
      {"empty first argument", {"", "-nosound"}, "-NOSOUND"},
      {"only blanks", {"   "}, ""},
      {"inner and trailing blanks kept", {"a", "", "b  "}, "A  B  "},
      {"only a to z change", {"\xe9t\xe9-1_z"}, "\xe9T\xe9-1_Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(command_tail(c.arguments), c.tail);
  }
}

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class RunShellTest : public testing::TempDirTest {
 protected:
  testing::FakeConsole console_;
};

TEST_F(RunShellTest, StartsTheInterpreterTheEnvironmentNames) {
  struct Case {
    std::string_view name;
    std::optional<std::string> comspec;
    std::optional<std::string> shell;
    std::string_view message;
    std::string_view path = "/usr/bin:/bin";
  };
  // A program of the scratch directory (the current one), as a file planted
  // among the logs would be: it must never run.
  write_file("planted", "#!/bin/sh\ntouch ran\n");
  ::chmod("planted", 0755);
  make_dir("C:/WINDOWS");
  write_file("C:/WINDOWS/cmd.exe", "#!/bin/sh\ntouch ran\n");
  ::chmod("C:/WINDOWS/cmd.exe", 0755);
  const Case cases[] = {
      {"SHELL", std::nullopt, "/bin/true", ""},
      {"COMSPEC before SHELL", "/bin/true", "/no/such/shell", ""},
      {"COMSPEC found on PATH", "true", std::nullopt, ""},
      {"an empty COMSPEC is not set", "", "/bin/true", ""},
      {"neither: /bin/sh", std::nullopt, std::nullopt, ""},
      {"missing SHELL", std::nullopt, "/no/such/shell", message::kIllegalFunctionCall},
      {"bare SHELL not on PATH", std::nullopt, "no-such-shell", message::kIllegalFunctionCall},
      {"a COMSPEC that cannot run is passed over", "C:\\WINDOWS\\system32\\cmd.exe", "/bin/true",
       ""},
      {"a missing COMSPEC is passed over", "/no/such/shell", "/bin/true", ""},
      {"not a program", std::nullopt, "/dev/null", message::kIllegalFunctionCall},
      {"a directory", std::nullopt, "/bin", message::kIllegalFunctionCall},
      {"never from the current directory", std::nullopt, "planted", message::kIllegalFunctionCall},
      {"nor from PATH's empty entry", std::nullopt, "planted", message::kIllegalFunctionCall,
       ":/usr/bin:/bin"},
      {"nor from its relative one", std::nullopt, "planted", message::kIllegalFunctionCall,
       ".:/usr/bin"},
      {"a planted COMSPEC is passed over", "planted", "/bin/true", "", "::."},
      {"a relative COMSPEC is passed over", "C:/WINDOWS/cmd.exe", "/bin/true", ""},
      {"and one from the current directory", "./planted", "/bin/true", ""},
      {"a relative SHELL cannot run", std::nullopt, "C:/WINDOWS/cmd.exe",
       message::kIllegalFunctionCall},
      {"nor one from the current directory", std::nullopt, "./planted",
       message::kIllegalFunctionCall},
  };
  // /bin/sh reads its commands from standard input: give it none.
  const int saved_stdin = ::dup(STDIN_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, STDIN_FILENO);
  ::close(null);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv comspec("COMSPEC", c.comspec);
    const ScopedEnv shell("SHELL", c.shell);
    const ScopedEnv path("PATH", std::string(c.path));
    const int suspends = console_.backend.suspends;
    const int resumes = console_.backend.resumes;
    EXPECT_EQ(stop_message([] { run_shell(""); }), c.message);
    // The terminal is left only for a program that is found, and taken back
    // whether it ran or not.
    const int left = c.message.empty() ? 1 : 0;
    EXPECT_EQ(console_.backend.suspends - suspends, left);
    EXPECT_EQ(console_.backend.resumes - resumes, left);
    EXPECT_FALSE(std::filesystem::exists("ran"));
  }
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
}

TEST_F(RunShellTest, TheChildStartsCleanInAGroupOfItsOwnAndTheViewerKeepsItsState) {
  write_file("viewed.log", "line\n");
  open_text("VIEWED.LOG");
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);

  run_shell(
      "ls -l /proc/$$/fd > fds.txt; cut -d' ' -f1,5 /proc/$$/stat > group.txt; "
      "exec grep -E '^Sig(Ign|Blk)' /proc/self/status > signals.txt");

  EXPECT_EQ(contents("fds.txt").find("viewed.log"), std::string::npos) << contents("fds.txt");
  // A process group of its own, as a job's: its id is the child's.
  std::istringstream group(contents("group.txt"));
  pid_t child = 0;
  pid_t child_group = 0;
  group >> child >> child_group;
  EXPECT_GT(child, 0);
  EXPECT_EQ(child_group, child);
  // Only the standard signals can be set back: the C library keeps the two
  // real-time signals it uses itself (32 and 33) as the parent found them.
  const std::string signals = contents("signals.txt");
  ASSERT_EQ(signals.size(), 50u) << signals;
  EXPECT_EQ(signals.substr(0, 25), "SigBlk:\t0000000000000000\n");
  EXPECT_EQ(signals.substr(25, 8), "SigIgn:\t");
  const unsigned long long ignored = std::stoull(signals.substr(33, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << signals;
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
  EXPECT_EQ(first_line(), "line");  // the open file is untouched
}

TEST_F(RunShellTest, EndProgramClosesTheFileAndUnwinds) {
  write_file("a.log", "A\n");
  open_text("A.LOG");
  try {
    end_program(3);
    ADD_FAILURE() << "end_program returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 3);
  }
  EXPECT_EQ(stop_message([] { (void)open_file(); }), message::kBadFileNameOrNumber);
}

// Runs call with standard output going to a file and standard input from
// /dev/null (so neither is a terminal), and returns what it wrote.
std::string captured_output(const std::function<void()>& call) {
  std::fflush(stdout);
  char path[] = "/tmp/blv-stdout-XXXXXX";
  const int file = ::mkstemp(path);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_in = ::dup(STDIN_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(file, STDOUT_FILENO);
  ::dup2(null, STDIN_FILENO);
  call();
  std::fflush(stdout);
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_in, STDIN_FILENO);
  for (const int fd : {file, saved_out, saved_in, null}) ::close(fd);
  const std::string text = contents(path);
  ::unlink(path);
  return text;
}

TEST(ReportErrorStop, WritesTheReportAloneWhenNotOnATerminal) {
  ErrorStop stop("File not found", CallSite::here());
  try {
    open_text("");
  } catch (const ErrorStop& caught) {
    stop = caught;
  }
  const std::string text = captured_output([&] { report_error_stop(stop); });
  EXPECT_EQ(text,
            "\nBad file name or number in module TEXT_FIL at address " + stop.address() + "\n");
}

TEST(WritePlain, WritesTheTextAsItStands) {
  const std::string text("Version\r\n\x1b[0m\0end", 17);
  EXPECT_EQ(captured_output([&] { write_plain(text); }), text);
}

}  // namespace
}  // namespace blv::console
