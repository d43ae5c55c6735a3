// Signals, the interpreter and lost terminals, as a user meets them: blv as
// the session leader of its terminal with no shell above it (a terminal
// window or `ssh -t host blv`), and blv under an interactive bash with job
// control. Each case checks how the program ended (the parent's wait status,
// or $? in the shell), that the terminal's modes are those from before (stty
// -g), and that nothing is left reading the terminal or burning a core.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

namespace fs = std::filesystem;
using hostile::at_prompt;
using hostile::ended_cleanly;
using hostile::kViewerStatus;
using hostile::view;

// An interactive bash with job control and no start-up files, whose prompt
// shows its nesting: "[1]$ " for the first, "[2]$ " for one started from it.
// It stands in dir as the program that SHELL names.
std::vector<std::string> bash_environment(const ScratchDir& dir) {
  const std::string wrapper =
      dir.write("ibash", "#!/bin/sh\nexec /bin/bash --norc --noprofile -i\n");
  ::chmod(wrapper.c_str(), 0755);
  return {"PS1=[$SHLVL]$ ", "HISTFILE=/dev/null", "SHELL=" + wrapper, "SHLVL=0"};
}

// A /bin/sh without job control, with the prompt "SH> ", as the program that
// SHELL names: what it starts in the background stays in its process group.
std::vector<std::string> plain_sh_environment(const ScratchDir& dir) {
  const std::string wrapper = dir.write("plainsh", "#!/bin/sh\nexec /bin/sh +m -i\n");
  ::chmod(wrapper.c_str(), 0755);
  return {"SHELL=" + wrapper, "PS1=SH> "};
}

PtyOptions bash_options(const ScratchDir& dir) {
  PtyOptions options;
  options.program = dir.path() + "/ibash";
  options.directory = dir.path();
  const std::vector<std::string> environment = bash_environment(dir);
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  return options;
}

// The children of a process, from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

// The name the kernel gives a process (its comm), "" when it is gone.
std::string name_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Waits for the one child of pid, besides the watcher that blv keeps while an
// interpreter runs; -1 when none comes.
pid_t child_of(PtySession& session, pid_t pid) {
  pid_t found = -1;
  static_cast<void>(session.wait_until([&] {
    std::vector<pid_t> children = children_of(pid);
    std::erase_if(children, [](pid_t child) { return name_of(child) == "blv stop watch"; });
    if (children.size() == 1) found = children[0];
    return found > 0;
  }));
  return found;
}

// True while the process exists and is not a zombie.
// The state letter of a process in /proc (R, S, T for stopped, Z, ...), '?'
// when it is gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

bool alive(pid_t pid) {
  const char state = state_of(pid);
  return state != '?' && state != 'Z';
}

// What /proc says of a process, for a failure's message.
std::string process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string waits((std::istreambuf_iterator<char>(wchan)), std::istreambuf_iterator<char>());
  return text.empty() ? "gone" : text + " waiting in " + waits;
}

// True when some row of the screen reads exactly text.
bool has_row(const PtySession& session, std::string_view text) {
  for (int r = 1; r <= 25; ++r) {
    if (trimmed_row(session, r) == text) return true;
  }
  return false;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits for the viewer to be back on the screen after the interpreter.
bool viewer_back(PtySession& session) {
  return session.wait_until([&] {
    return session.alternate_screen() && session.row(25).find(kViewerStatus) != std::string::npos;
  });
}

// The interpreter, continued, answers a command; `exit` brings the viewer back.
void interpreter_goes_on_and_exits(PtySession& session) {
  session.send("echo BACK-$((6*7))\r");
  ASSERT_TRUE(session.wait_until([&] { return has_row(session, "BACK-42"); })) << session.text();
  session.send("exit\r");
  ASSERT_TRUE(viewer_back(session)) << session.text();
}

// Leaves the viewer and the selection screen with Esc; the shell above then
// reads $? as 0.
::testing::AssertionResult quit_to_the_shell(PtySession& session) {
  session.send(kEsc);
  if (!at_prompt(session)) return ::testing::AssertionFailure() << "no prompt\n" << session.text();
  session.send(kEsc);
  if (!session.wait_until([&] { return !session.alternate_screen(); })) {
    return ::testing::AssertionFailure() << "still full-screen\n" << session.text();
  }
  session.send("echo \"st=$?\"\r");
  if (!session.wait_for_text("st=0")) return ::testing::AssertionFailure() << session.text();
  return ::testing::AssertionSuccess();
}

std::string blv_command() {
  return std::string(kBlv);
}

// From blv's selection prompt: views LINES.LOG and runs the interpreter from
// it (Alt+J), until the interpreter shows its prompt.
::testing::AssertionResult in_interpreter(PtySession& session, std::string_view prompt) {
  if (!at_prompt(session)) return ::testing::AssertionFailure() << "no selection prompt";
  if (!view(session, "LINES.LOG")) return ::testing::AssertionFailure() << "LINES.LOG not viewed";
  session.send(kAltJ);
  if (!session.wait_for_text(prompt))
    return ::testing::AssertionFailure() << "no interpreter prompt";
  return ::testing::AssertionSuccess();
}

TEST(Signals, AKilledInterpreterGivesTheTerminalBack) {
  // blv leads the terminal's session with no shell above it; the interpreter,
  // a bash with job control, makes its own group the foreground and is killed
  // before it can give it back.
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  PtySession session(blv_options(dir.path(), {}, bash_environment(dir)));
  ASSERT_TRUE(in_interpreter(session, "[1]$ ")) << session.text();
  session.send("kill -9 $$\r");
  ASSERT_TRUE(viewer_back(session)) << session.text();
  // Keys reach the viewer again, and it sleeps while it waits.
  session.send(kDown);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 2; })) << session.text();
  const double cpu_before = hostile::figures_of(session.pid()).cpu_seconds;
  session.send(kDown);
  hostile::keep_reading(session, 2.0);
  const double cpu_spent = hostile::figures_of(session.pid()).cpu_seconds - cpu_before;
  std::cout << "[ figures ] CPU over 2 s after the interpreter was killed: " << cpu_spent << " s\n";
  EXPECT_LT(cpu_spent, 0.2);
  EXPECT_EQ(status_line(session), 3);
  // The terminal goes away: the program ends as a hang-up does.
  session.hang_up();
  EXPECT_EQ(session.wait_exit(), -SIGHUP);
}

TEST(Signals, AStoppedInterpreterIsContinued) {
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  PtySession session(blv_options(dir.path(), {}, bash_environment(dir)));
  ASSERT_TRUE(in_interpreter(session, "[1]$ ")) << session.text();
  // Nothing above blv could continue a stopped interpreter: blv does.
  session.send("suspend\r");
  session.settle();
  interpreter_goes_on_and_exits(session);
  EXPECT_TRUE(hostile::quit_from_viewer(session));
}

TEST(Signals, AStoppedInterpreterUnderAShellStopsBlvUntilFg) {
  // With a job-control shell above blv, the stop goes up to it, and `fg`
  // brings back the interpreter where it was.
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  PtySession session(bash_options(dir));
  ASSERT_TRUE(session.wait_for_text("[1]$ ")) << session.text();
  session.send(blv_command() + "\r");
  ASSERT_TRUE(in_interpreter(session, "[2]$ ")) << session.text();
  session.send("suspend\r");
  ASSERT_TRUE(session.wait_for_text("Stopped")) << session.text();
  session.send("fg\r");
  session.settle();
  interpreter_goes_on_and_exits(session);
  EXPECT_TRUE(quit_to_the_shell(session));
}

TEST(Signals, AStopOfBlvStopsTheInterpreterAndFgResumesBoth) {
  // An interactive bash runs blv as a job; blv runs the interpreter (a bash,
  // or /bin/sh as SHELL names it) and is stopped from outside, by a
  // stop it sees (SIGTSTP) or one it never sees (SIGSTOP). The interpreter
  // must not read beside the outer shell: what is typed then is the outer
  // shell's; after fg, the interpreter's again, and after it ends, blv's. A
  // bg first leaves the interpreter, which could only read beside the shell,
  // stopped.
  struct Case {
    std::string_view name;
    int signal;
    bool bash;  // else /bin/sh
    bool bg_first = false;
  };
  const Case cases[] = {{"SIGTSTP, bash", SIGTSTP, true},
                        {"SIGTSTP, /bin/sh", SIGTSTP, false},
                        {"SIGSTOP, bash", SIGSTOP, true},
                        {"SIGSTOP, /bin/sh", SIGSTOP, false},
                        {"SIGSTOP, bash, bg then fg", SIGSTOP, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("lines.log", numbered_lines("line", 100, "\n"));
    PtySession session(bash_options(dir));
    ASSERT_TRUE(session.wait_for_text("[1]$ ")) << session.text();
    const std::string shell = c.bash ? std::string() : "SHELL=/bin/sh PS1='SH> ' ";
    session.send(shell + blv_command() + "\r");
    const std::string_view prompt = c.bash ? "[2]$ " : "SH> ";
    ASSERT_TRUE(in_interpreter(session, prompt)) << session.text();
    const pid_t blv = child_of(session, session.pid());
    ASSERT_GT(blv, 0);
    const pid_t interpreter = child_of(session, blv);
    ASSERT_GT(interpreter, 0);
    session.settle();

    ::kill(blv, c.signal);
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.text();
    ASSERT_TRUE(session.wait_until([&] { return state_of(interpreter) == 'T'; }))
        << process_state(interpreter);
    session.settle();
    // The outer shell has the terminal; what is typed reaches it alone.
    session.send("echo OUTER-$((6*7))\r");
    ASSERT_TRUE(session.wait_until([&] { return has_row(session, "OUTER-42"); })) << session.text();
    EXPECT_EQ(state_of(interpreter), 'T') << process_state(interpreter);
    if (c.bg_first) {
      // blv may stop again at once, as a job that needs the terminal does.
      session.send("bg\r");
      ASSERT_TRUE(session.wait_for_text(" &")) << session.text();
      session.send("echo AGAIN-$((6*7))\r");
      ASSERT_TRUE(session.wait_until([&] { return has_row(session, "AGAIN-42"); }))
          << session.text();
      EXPECT_EQ(state_of(interpreter), 'T') << process_state(interpreter);
    }
    session.send("fg\r");
    ASSERT_TRUE(session.wait_until([&] { return state_of(interpreter) != 'T'; }))
        << process_state(interpreter);
    session.settle();
    interpreter_goes_on_and_exits(session);
    // Keys reach the viewer again.
    session.send(kDown);
    ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 2; })) << session.text();
    EXPECT_TRUE(quit_to_the_shell(session));
  }
}

TEST(Signals, AReaderTheInterpreterLeavesBehindNeverTakesTheViewersKeys) {
  // An interpreter without job control leaves a job in its own process group
  // that starts reading the terminal after the viewer is back.
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  PtySession session(blv_options(dir.path(), {}, plain_sh_environment(dir)));
  ASSERT_TRUE(in_interpreter(session, "SH> ")) << session.text();
  session.send(
      "(sleep 1; cat > stolen.txt; echo \"ended $?\" > ended.txt) < /dev/tty 2>/dev/null & exit\r");
  ASSERT_TRUE(viewer_back(session)) << session.text();
  // The reader is refused the terminal (it is not the foreground's) and ends.
  const std::string ended = dir.path() + "/ended.txt";
  ASSERT_TRUE(session.wait_until([&] { return !contents(ended).empty(); })) << session.text();
  EXPECT_NE(contents(ended), "ended 0\n");
  for (int n = 0; n < 3; ++n) session.send(kDown);
  EXPECT_TRUE(session.wait_until([&] { return status_line(session) == 4; })) << session.text();
  EXPECT_EQ(contents(dir.path() + "/stolen.txt"), "");
  EXPECT_TRUE(hostile::quit_from_viewer(session));
}

TEST(Signals, ASignalWhileTheInterpreterRunsEndsItAndGivesTheShellItsTerminal) {
  // The signal comes either once the interpreter shows its prompt, or as
  // soon as its process exists (still blv's copy, the wrapper script, or a
  // bash setting itself up): in both, nothing but the outer shell may be left
  // on the terminal.
  struct Case {
    std::string_view name;
    int signal;
    std::string_view status;
    bool at_prompt;
  };
  const Case cases[] = {{"SIGTERM at the prompt", SIGTERM, "st=143", true},
                        {"SIGHUP at the prompt", SIGHUP, "st=129", true},
                        {"SIGTERM as it starts", SIGTERM, "st=143", false},
                        {"SIGHUP as it starts", SIGHUP, "st=129", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("lines.log", numbered_lines("line", 100, "\n"));
    PtySession session(bash_options(dir));
    ASSERT_TRUE(session.wait_for_text("[1]$ ")) << session.text();
    session.send("stty -g > before.txt; " + blv_command() + "; echo \"st=$?\"\r");
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    const pid_t blv = child_of(session, session.pid());
    ASSERT_GT(blv, 0);
    session.send(kAltJ);
    if (c.at_prompt) {
      ASSERT_TRUE(session.wait_for_text("[2]$ ")) << session.text();
    }
    const pid_t interpreter = child_of(session, blv);
    ASSERT_GT(interpreter, 0);

    ::kill(blv, c.signal);
    ASSERT_TRUE(session.wait_for_text(c.status)) << session.text();
    // The interpreter is gone; only the outer shell reads what is typed.
    EXPECT_TRUE(session.wait_until([&] { return !alive(interpreter); }))
        << interpreter << ": " << process_state(interpreter);
    session.send("echo TYPED\r");
    EXPECT_TRUE(session.wait_until([&] { return has_row(session, "TYPED"); })) << session.text();
    session.send("stty -g > after.txt; echo SAVED\r");
    ASSERT_TRUE(session.wait_until([&] { return has_row(session, "SAVED"); })) << session.text();
    EXPECT_EQ(contents(dir.path() + "/after.txt"), contents(dir.path() + "/before.txt"));
    EXPECT_FALSE(contents(dir.path() + "/before.txt").empty());
  }
}

TEST(Signals, ASignalWhileAnInterpreterWithoutJobControlRunsEndsItToo) {
  // No shell above blv, and an interpreter without job control, which runs in
  // the process group that blv gives it.
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  PtySession session(blv_options(dir.path(), {}, plain_sh_environment(dir)));
  ASSERT_TRUE(in_interpreter(session, "SH> ")) << session.text();
  const pid_t interpreter = child_of(session, session.pid());
  ASSERT_GT(interpreter, 0);
  EXPECT_EQ(::getpgid(interpreter), interpreter);
  session.signal(SIGTERM);
  EXPECT_TRUE(ended_cleanly(session, -SIGTERM));
  EXPECT_TRUE(session.wait_until([&] { return !alive(interpreter); })) << interpreter;
}

TEST(Signals, ADeathBySignalIsSeenAsOneByTheShell) {
  // A loop around blv stops on Ctrl+C only when blv dies of the signal (bash
  // goes on after a child that merely exited with 130); $? keeps 128 + n.
  ScratchDir dir;
  PtySession session(bash_options(dir));
  ASSERT_TRUE(session.wait_for_text("[1]$ ")) << session.text();
  session.send("ulimit -c 0; stty -g > before.txt\r");
  session.send("for n in 1 2 3; do " + blv_command() + "; done; echo LOOPED\r");
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.send("\x03");
  ASSERT_TRUE(session.wait_until([&] { return !session.alternate_screen(); })) << session.text();
  session.send("echo \"st=$?\"\r");
  ASSERT_TRUE(session.wait_for_text("st=130")) << session.text();
  EXPECT_FALSE(has_row(session, "LOOPED")) << session.text();

  struct Case {
    std::string_view name;
    int signal;            // sent to blv, or
    std::string_view key;  // typed
    std::string_view status;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, "", "st=143"}, {"SIGHUP", SIGHUP, "", "st=129"},
                        {"Ctrl+\\", 0, "\x1c", "st=131"},   {"SIGUSR1", SIGUSR1, "", "st=138"},
                        {"SIGALRM", SIGALRM, "", "st=142"}, {"SIGXCPU", SIGXCPU, "", "st=152"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.send("clear; " + blv_command() + "; echo \"st=$?\"\r");
    ASSERT_TRUE(at_prompt(session)) << session.text();
    if (c.signal != 0) {
      const pid_t blv = child_of(session, session.pid());
      ASSERT_GT(blv, 0);
      ::kill(blv, c.signal);
    }
    session.send(c.key);
    ASSERT_TRUE(session.wait_for_text(c.status)) << session.text();
  }
  session.send("stty -g > after.txt; echo SAVED\r");
  ASSERT_TRUE(session.wait_until([&] { return has_row(session, "SAVED"); })) << session.text();
  EXPECT_EQ(contents(dir.path() + "/after.txt"), contents(dir.path() + "/before.txt"));
}

TEST(Signals, EverySignalThatEndsAProgramGivesTheTerminalBackFirst) {
  // Those a user, a parent or a limit sends, beyond the four of the manual;
  // each ends the program by itself, so the parent sees it die of it.
  struct Case {
    std::string_view name;
    int signal;
  };
  const Case cases[] = {{"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},
                        {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},   {"SIGXCPU", SIGXCPU},
                        {"SIGPIPE", SIGPIPE},     {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},
                        {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX}};
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options = blv_options(dir.path());
    // No core file of a signal that leaves one.
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -c 0; exec \"$0\"", kBlv};
    PtySession session(options);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    session.signal(c.signal);
    EXPECT_TRUE(ended_cleanly(session, -c.signal));
    const std::string& out = session.output();
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
  }
}

TEST(Signals, WithoutAControllingTerminalCtrlCAndResizesStillAct) {
  // setsid -w: the pseudo-terminal is blv's standard input and output but no
  // one's controlling terminal, so the kernel sends no SIGINT and no SIGWINCH.
  struct Case {
    std::string_view name;
    std::string_view key;
    int signal;
  };
  const Case cases[] = {{"Ctrl+C", "\x03", SIGINT}, {"Ctrl+\\", "\x1c", SIGQUIT}};
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options = blv_options(dir.path());
    options.program = "/usr/bin/setsid";
    options.arguments = {"-w", "/bin/sh", "-c", "ulimit -c 0; exec \"$0\"", kBlv};
    PtySession session(options);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    // A resize is seen when input comes: the notice, then the screen again.
    session.resize(5, 20);
    session.send(kDown);
    ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
    session.resize(25, 80);
    session.send(kDown);
    ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 3; })) << session.text();
    EXPECT_EQ(trimmed_row(session, 1), "line 3");
    session.send(c.key);
    // setsid -w passes a death by signal n on as its exit status: n itself
    // (util-linux 2.38 exits with the wait status) or 128 + n.
    const std::optional<int> status = session.wait_exit();
    ASSERT_TRUE(status.has_value()) << session.text();
    EXPECT_TRUE(*status == c.signal || *status == 128 + c.signal) << *status;
    EXPECT_TRUE(ended_cleanly(session, *status));
  }
}

// A regular file whose reading fails: the program's memory at address 0.
void plant_unreadable_log(const ScratchDir& dir) {
  std::filesystem::create_symlink("/proc/self/mem", dir.path() + "/mem.log");
}

// Brings blv to the read of the error stop's key ("Hit any key to return to
// system"), past the short pause that drops early keys, by opening the log
// that plant_unreadable_log left.
bool at_error_stop_key(PtySession& session) {
  if (!at_prompt(session)) return false;
  session.send("MEM.LOG\r");
  if (!session.wait_for_text("Hit any key to return to system")) return false;
  // The key wait has begun once the terminal has left line mode.
  if (!session.wait_until([&] { return (session.modes().c_lflag & ICANON) == 0; })) return false;
  hostile::keep_reading(session, 0.5);
  return true;
}

TEST(Signals, AtTheErrorStopSignalsGiveTheModesBack) {
  struct Case {
    std::string_view name;
    int signal;            // sent, or
    std::string_view key;  // typed
    int ends_by;
  };
  const Case cases[] = {{"Ctrl+C", 0, "\x03", SIGINT},     {"Ctrl+\\", 0, "\x1c", SIGQUIT},
                        {"SIGTERM", SIGTERM, "", SIGTERM}, {"SIGHUP", SIGHUP, "", SIGHUP},
                        {"SIGUSR1", SIGUSR1, "", SIGUSR1}, {"SIGALRM", SIGALRM, "", SIGALRM}};
  ScratchDir dir;
  plant_unreadable_log(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_error_stop_key(session)) << session.text();
    if (c.signal != 0) session.signal(c.signal);
    session.send(c.key);
    EXPECT_TRUE(ended_cleanly(session, -c.ends_by));
  }
}

TEST(Signals, AStopAtTheErrorStopGivesTheShellItsModesAndFgTheKeyWaits) {
  // Ctrl+Z, which the key wait sees, and SIGSTOP, which no handler sees: the
  // shell puts its own modes on the terminal, and the continue that fg sends
  // must put the key wait's back (no echo, one key without Enter).
  struct Case {
    std::string_view name;
    int signal;  // sent, or Ctrl+Z typed
  };
  for (const Case& c : {Case{"Ctrl+Z", 0}, Case{"SIGSTOP", SIGSTOP}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    plant_unreadable_log(dir);
    PtySession session(bash_options(dir));
    ASSERT_TRUE(session.wait_for_text("[1]$ ")) << session.text();
    session.send("stty -g > before.txt; " + blv_command() + "\r");
    ASSERT_TRUE(at_error_stop_key(session)) << session.text();
    if (c.signal != 0) {
      const pid_t blv = child_of(session, session.pid());
      ASSERT_GT(blv, 0);
      ::kill(blv, c.signal);
    } else {
      session.send("\x1a");
    }
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.text();
    session.send("stty -g > stopped.txt; fg\r");
    // Back in the key wait: line mode and echo off again, and a key ends it.
    ASSERT_TRUE(session.wait_until([&] {
      return (session.modes().c_lflag & (ICANON | ECHO)) == 0;
    })) << session.text();
    hostile::keep_reading(session, 0.3);
    session.send("k");
    // What is typed before the wait has ended is thrown away with the key's rest.
    ASSERT_TRUE(session.wait_until([&] { return has_row(session, "[1]$"); })) << session.text();
    session.send("echo \"st=$?\"; stty -g > after.txt\r");
    ASSERT_TRUE(session.wait_for_text("st=255")) << session.text();
    EXPECT_EQ(contents(dir.path() + "/stopped.txt"), contents(dir.path() + "/before.txt"));
    EXPECT_TRUE(session.wait_until([&] {
      return contents(dir.path() + "/after.txt") == contents(dir.path() + "/before.txt");
    }));
  }
}

// Views LINES.LOG ("line 1" its first line) and presses Alt+J. With an
// interpreter, /bin/sh with the prompt "SH> " is expected, left with exit,
// and the program ended from the viewer; else the error stop for a SHELL that
// cannot run.
::testing::AssertionResult alt_j_runs(PtySession& session, bool sh_expected) {
  if (!at_prompt(session)) return ::testing::AssertionFailure() << "no prompt\n" << session.text();
  if (!view(session, "LINES.LOG")) {
    return ::testing::AssertionFailure() << "LINES.LOG not viewed\n" << session.text();
  }
  session.send(kAltJ);
  if (sh_expected) {
    if (!session.wait_for_text("SH> ")) {
      return ::testing::AssertionFailure() << "no /bin/sh\n" << session.text();
    }
    session.send("exit\r");
    if (!session.wait_until(
            [&] { return session.alternate_screen() && session.row(1).find("line 1") == 0; })) {
      return ::testing::AssertionFailure() << "no viewer after exit\n" << session.text();
    }
    return hostile::quit_from_viewer(session);
  }
  if (!session.wait_for_text("Hit any key to return to system") ||
      session.text().find("Illegal function call in module ") == std::string::npos) {
    return ::testing::AssertionFailure() << "no error stop\n" << session.text();
  }
  hostile::answer_error_stop(session);
  return ended_cleanly(session, 255);
}

TEST(Signals, TheInterpreterIsOnlyWhatTheEnvironmentNames) {
  if (::access("/usr/bin/zsh", X_OK) == 0 || ::access("/bin/zsh", X_OK) == 0) {
    GTEST_SKIP() << "zsh is installed here: the planted one would not be the only one";
  }
  // A program planted among the logs under the name of the user's shell.
  ScratchDir dir;
  dir.write("lines.log", "line 1\n");
  const std::string planted = dir.write("zsh", "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n");
  ::chmod(planted.c_str(), 0755);

  {
    SCOPED_TRACE("a bare SHELL not on PATH");
    for (const std::string_view entry : {"", "."}) {
      SCOPED_TRACE("PATH entry '" + std::string(entry) + "'");
      PtySession session(blv_options(
          dir.path(), {}, {"SHELL=zsh", "PATH=/usr/bin:" + std::string(entry) + ":/bin"}));
      EXPECT_TRUE(alt_j_runs(session, false));
      EXPECT_FALSE(fs::exists(planted + ".ran"));
    }
  }
  {
    SCOPED_TRACE("a COMSPEC from Windows is passed over for SHELL");
    PtySession session(blv_options(
        dir.path(), {}, {"COMSPEC=C:\\WINDOWS\\system32\\cmd.exe", "SHELL=/bin/sh", "PS1=SH> "}));
    EXPECT_TRUE(alt_j_runs(session, true));
  }
}

TEST(Signals, ARelativeComspecOrShellNeverRunsFromTheLogDirectory) {
  // A Windows path written with slashes, or one that starts with ./, would
  // resolve against the log directory, where a program of that name is planted.
  ScratchDir dir;
  dir.write("lines.log", "line 1\n");
  const std::string cmd = dir.write("C:/WINDOWS/cmd.exe", "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n");
  ::chmod(cmd.c_str(), 0755);
  struct Case {
    std::string_view name;
    std::vector<std::string> environment;
    bool runs_sh;  // else the stop for a SHELL that cannot run
  };
  const Case cases[] = {
      {"COMSPEC", {"COMSPEC=C:/WINDOWS/cmd.exe", "SHELL=/bin/sh", "PS1=SH> "}, true},
      {"COMSPEC with ./", {"COMSPEC=./C:/WINDOWS/cmd.exe", "SHELL=/bin/sh", "PS1=SH> "}, true},
      {"SHELL", {"SHELL=C:/WINDOWS/cmd.exe"}, false},
      {"SHELL with ./", {"SHELL=./C:/WINDOWS/cmd.exe"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir.path(), {}, c.environment));
    EXPECT_TRUE(alt_j_runs(session, c.runs_sh));
    EXPECT_FALSE(fs::exists(cmd + ".ran"));
  }
}

// Runs `blv /VER` with standard output on /dev/full or closed.
struct OutputCase {
  std::string_view name;
  bool closed;
};

TEST(Signals, AVersionListingThatCannotBeWrittenIsAnError) {
  for (const OutputCase c : {OutputCase{"/dev/full", false}, OutputCase{"closed", true}}) {
    SCOPED_TRACE(c.name);
    int err[2] = {-1, -1};
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(err[1], STDERR_FILENO);
      ::close(err[0]);
      ::close(err[1]);
      if (c.closed) {
        ::close(STDOUT_FILENO);
      } else {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
      }
      ::execl(kBlv, kBlv, "/VER", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(err[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n = 0; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
      message.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(message.rfind("blv: cannot write to standard output: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  }
}

}  // namespace
}  // namespace blv::testing
