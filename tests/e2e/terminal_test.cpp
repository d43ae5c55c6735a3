// blv on terminals in states the other tests do not reach: output from
// outside written over the screen, terminals without an alternate screen, a
// locale that turns the meta mode on, a direct-colour terminal, xterm's
// eight-bit Alt key, a terminal one row short, a stop the program never saw,
// and the number of write() calls a frame takes. The screen is read through
// libvterm and, where the point is a mode, the raw byte stream is searched.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

using hostile::at_prompt;
using hostile::ended_cleanly;
using hostile::quit_from_viewer;
using hostile::view;

// The rows and the colours of a few cells: what a user sees of a screen.
struct Seen {
  std::string text;
  std::vector<ScreenCell> corners;
  friend bool operator==(const Seen& a, const Seen& b) {
    if (a.text != b.text || a.corners.size() != b.corners.size()) return false;
    for (std::size_t i = 0; i < a.corners.size(); ++i) {
      const ScreenCell& x = a.corners[i];
      const ScreenCell& y = b.corners[i];
      if (x.glyph != y.glyph || x.foreground != y.foreground || x.background != y.background) {
        return false;
      }
    }
    return true;
  }
};

Seen seen(const PtySession& session) {
  Seen out{session.text(), {}};
  for (const auto& [row, column] : {std::pair{1, 1}, {1, 80}, {12, 40}, {25, 1}, {25, 80}}) {
    out.corners.push_back(session.cell(row, column));
  }
  return out;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string lines;
    for (int i = 1; i <= 200; ++i) {
      lines +=
          "line " + std::to_string(i) + " `1" + std::to_string(i % 10) + "coloured`07 text\r\n";
    }
    dir_.write("app.log", lines);
    script_ = dir_.write("say.sh", "#!/bin/sh\necho shell was here\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  [[nodiscard]] PtyOptions options(std::vector<std::string> environment = {}) const {
    return blv_options(dir_.path(), {"/NOSOUND"}, std::move(environment));
  }
  ScratchDir dir_;
  std::string script_;
};

// What a wall message or a background job does to the screen: text over it,
// the screen scrolled, colours changed, part of it cleared.
constexpr std::string_view kOutsideOutput =
    "\x1b[31;44m\r\nBroadcast message from root: the system goes down\r\n\x1b[0m"
    "\x1b[12;30H\x1b[1K\x1b[25;1H\n\n\nbackground job output\r\n";

TEST_F(Terminal, CtrlLPaintsTheScreenAgainAfterOutputFromOutside) {
  struct Case {
    std::string_view name;
    bool viewer;
  };
  for (const Case& c : {Case{"selection screen", false}, Case{"viewer", true}}) {
    SCOPED_TRACE(c.name);
    PtySession session(options());
    ASSERT_TRUE(at_prompt(session)) << session.text();
    if (c.viewer) {
      ASSERT_TRUE(view(session, "app.log")) << session.text();
    }
    session.settle(0.2);
    const Seen before = seen(session);

    session.write_outside(kOutsideOutput);
    ASSERT_TRUE(session.wait_for_text("background job output"));
    ASSERT_FALSE(seen(session) == before);
    session.send("\x0c");
    EXPECT_TRUE(session.wait_until([&] { return seen(session) == before; })) << session.text();

    // The painter's later diffs build on the repainted screen, and Ctrl+L was
    // nobody's key: the field did not take it, the viewer did not move.
    if (c.viewer) {
      session.send(kPageDown);
      ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 24; })) << session.text();
      session.settle(0.2);
      EXPECT_EQ(trimmed_row(session, 1).substr(0, 8), "line 24 ");
      EXPECT_EQ(trimmed_row(session, 24).substr(0, 8), "line 47 ");
      EXPECT_EQ(cells(session, 25, 2, 9), "F1 = Help");
      EXPECT_TRUE(quit_from_viewer(session));
    } else {
      session.send("app.log\r");
      ASSERT_TRUE(session.wait_for_text(hostile::kViewerStatus)) << session.text();
      EXPECT_EQ(status_line(session), 1);
      EXPECT_TRUE(quit_from_viewer(session));
    }
  }
}

TEST_F(Terminal, WithoutAnAlternateScreenTheEndIsABlankScreen) {
  for (const std::string_view term : {"linux", "vt100"}) {
    SCOPED_TRACE(term);
    PtyOptions o = options();
    o.term = std::string(term);
    PtySession session(o);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "app.log")) << session.text();
    session.send(kEsc);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send(kEsc);
    ASSERT_EQ(session.wait_exit(), 0);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(trimmed_row(session, row), "") << "row " << row << "\n" << session.text();
    }
    EXPECT_EQ(session.cursor_row(), 1);
    EXPECT_EQ(session.cursor_column(), 1);
    EXPECT_TRUE(session.cursor_visible());
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
  }
}

// Where the start sent the meta mode and a cursor style, every way out sends
// the meta mode's end and the terminal's own default style after them.
TEST_F(Terminal, MetaModeAndCursorStyleAreGivenBackOnEveryWayOut) {
  constexpr std::string_view kMetaOn = "\x1b[?1034h";
  constexpr std::string_view kMetaOff = "\x1b[?1034l";
  constexpr std::string_view kDefaultStyle = "\x1b[0 q";
  auto after_last = [](const std::string& out, std::string_view later, std::string_view earlier) {
    const std::size_t at = out.rfind(later);
    return at != std::string::npos && at > out.rfind(earlier);
  };
  struct Case {
    std::string_view name;
    int signal;  // 0: Esc at the prompt
    int status;
  };
  const Case cases[] = {{"Esc", 0, 0}, {"SIGTERM", SIGTERM, -SIGTERM}, {"SIGHUP", SIGHUP, -SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(options({"LANG=C", "LC_ALL=C"}));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.settle(0.2);
    const std::string& out = session.output();
    ASSERT_NE(out.find(kMetaOn), std::string::npos);
    ASSERT_NE(out.find("\x1b[3 q"), std::string::npos);  // the field's cursor: an underline
    if (c.signal != 0) {
      session.signal(c.signal);
    } else {
      session.send(kEsc);
    }
    EXPECT_TRUE(ended_cleanly(session, c.status));
    EXPECT_TRUE(after_last(out, kMetaOff, kMetaOn)) << ::testing::PrintToString(out);
    EXPECT_TRUE(after_last(out, kDefaultStyle, "\x1b[3 q")) << ::testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[2 q"), std::string::npos);  // Se: a steady block, not the user's
  }

  // Around the shell: the shell gets the terminal without the meta mode, and
  // the viewer takes it again afterwards.
  PtySession session(options({"LANG=C", "LC_ALL=C", "SHELL=" + script_}));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "app.log")) << session.text();
  session.send(kAltJ);
  ASSERT_TRUE(session.wait_until([&] {
    const std::size_t said = session.output().find("shell was here");
    return said != std::string::npos && session.output().find(kMetaOn, said) != std::string::npos;
  })) << session.text();
  const std::string& out = session.output();
  const std::size_t said = out.find("shell was here");
  EXPECT_GT(said, out.rfind(kMetaOff, said));
  EXPECT_LT(out.rfind(kMetaOn, said), out.rfind(kMetaOff, said));
  EXPECT_TRUE(quit_from_viewer(session));
}

// A terminal description compiled the way tic does it, into a directory of
// the test's own.
class PrivateTerminfo {
 public:
  explicit PrivateTerminfo(const ScratchDir& dir, std::string_view source)
      : path_(dir.path() + "/terminfo") {
    const std::string file = dir.write("direct.src", source);
    const std::string command = "tic -x -o " + path_ + " " + file + " 2>&1";
    compiled_ = std::system(command.c_str()) == 0;
  }
  [[nodiscard]] bool compiled() const { return compiled_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool compiled_ = false;
};

// xterm's direct-colour entry: colour numbers below 8 are the palette's,
// every other number is an RGB value. The RGB value goes out as 38;2;R;G;B,
// the form libvterm reads (it takes the colour-space field of 38:2::R:G:B for
// the red one).
constexpr std::string_view kXtermDirect =
    "xterm-direct|xterm with direct-colour indexing,\n"
    "\tRGB, colors#0x1000000, pairs#0x10000, CO#8,\n"
    "\tinitc@, oc@, op=\\E[39;49m,\n"
    "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
    "%p1%{255}%&%d%;m,\n"
    "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
    "%p1%{255}%&%d%;m,\n"
    "\tsetb@, setf@, use=xterm-256color,\n";

TEST(DirectColour, TheBrightColoursAreThePcPalettesOwn) {
  const ScratchDir dir;
  const PrivateTerminfo terminfo(dir, kXtermDirect);
  if (!terminfo.compiled()) GTEST_SKIP() << "tic could not compile the entry";
  constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  constexpr std::array<int, 8> kBrightRgb = {0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  PtyOptions options;
  options.program = kPainterProbe;
  options.arguments = {"colours"};
  options.term = "xterm-direct";
  options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERMINFO=" + terminfo.path()};
  PtySession session(options);
  ASSERT_TRUE(session.wait_until([&] { return session.cell(16, 16).glyph == "P"; }))
      << session.text();
  session.settle();
  for (int b = 0; b < 8; ++b) {
    for (int f = 0; f < 16; ++f) {
      SCOPED_TRACE("fg " + std::to_string(f) + " bg " + std::to_string(b));
      const ScreenCell cell = session.cell(1 + b, 1 + f);
      const auto base = static_cast<std::size_t>(f & 7);
      if (f < 8) {
        EXPECT_EQ(cell.foreground, kAnsi[base]);
      } else {
        EXPECT_EQ(cell.foreground_rgb, kBrightRgb[base]);
      }
      EXPECT_EQ(cell.background, kAnsi[static_cast<std::size_t>(b)]);
      EXPECT_FALSE(cell.bold);
    }
  }
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST_F(Terminal, XtermsEightBitAltJOpensTheShell) {
  PtySession session(options({"SHELL=" + script_}));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "app.log")) << session.text();
  session.send("\xc3\xaa");  // U+00EA: 'j' with the eighth bit, as UTF-8
  EXPECT_TRUE(session.wait_until([&] {
    return session.output().find("shell was here") != std::string::npos;
  })) << session.text();
  ASSERT_TRUE(session.wait_until([&] { return session.alternate_screen(); }));
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST_F(Terminal, KeysTypedWhileOneRowShortActOnlyOnceItFits) {
  PtyOptions o = options();
  o.rows = 24;
  PtySession session(o);
  ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
  EXPECT_TRUE(session.wait_for_text("Now:    80 x 24")) << session.text();

  session.send("ab");
  session.settle(0.5);
  EXPECT_EQ(session.text().find(hostile::kPrompt), std::string::npos) << session.text();
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_for_text(std::string(hostile::kPrompt) + "AB")) << session.text();

  // Esc would end the program at once: while the notice is up it waits.
  session.send(kBackspace);
  session.send(kBackspace);
  ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 5) == "View Which File:"; }))
      << session.text();
  session.resize(24, 80);
  ASSERT_TRUE(session.wait_for_text("Now:    80 x 24")) << session.text();
  session.send(kEsc);
  EXPECT_FALSE(session.wait_exit(1.0)) << session.text();
  EXPECT_NE(session.text().find("Needed: 80 x 25"), std::string::npos) << session.text();
  session.resize(25, 80);
  EXPECT_TRUE(ended_cleanly(session, 0));
}

// The first child of process pid, or -1.
pid_t child_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

// blv as a job of an interactive bash, which stops it, takes the terminal
// with its own modes, and continues it with fg.
TEST_F(Terminal, AStopByAnySignalGivesTheScreenAndModesBackOnContinue) {
  struct Case {
    std::string_view name;
    int signal;  // 0: Ctrl+Z typed
  };
  for (const Case& c : {Case{"SIGSTOP, which no handler sees", SIGSTOP}, Case{"Ctrl+Z", 0},
                        Case{"SIGTTIN", SIGTTIN}, Case{"SIGTTOU", SIGTTOU}}) {
    SCOPED_TRACE(c.name);
    PtyOptions o = options({"PS1=$ "});
    o.program = "/bin/bash";
    o.arguments = {"--norc", "--noprofile", "-i"};
    PtySession session(o);
    ASSERT_TRUE(session.wait_for_text("$ ")) << session.text();
    session.send(std::string(kBlv) + " /NOSOUND\r");
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "app.log")) << session.text();
    session.settle(0.2);
    const Seen before = seen(session);
    const std::string program_modes = session.stty();
    ASSERT_FALSE(program_modes.empty());

    if (c.signal != 0) {
      const pid_t blv = child_of(session.pid());
      ASSERT_GT(blv, 0);
      ::kill(blv, c.signal);
    } else {
      session.send("\x1a");
    }
    ASSERT_TRUE(session.wait_for_text("Stopped")) << session.text();
    session.settle(0.2);
    ASSERT_NE(session.stty(), program_modes);  // the shell's own
    session.send("fg\r");

    EXPECT_TRUE(session.wait_until([&] { return seen(session) == before; })) << session.text();
    EXPECT_EQ(session.stty(), program_modes);
    session.send(kPageDown);
    EXPECT_TRUE(session.wait_until([&] { return status_line(session) == 24; })) << session.text();
    session.send(kEsc);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send(kEsc);
    EXPECT_TRUE(session.wait_until([&] { return !session.alternate_screen(); }));
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0) << session.text();
  }
}

// Started in the background, blv stops as it first sets the terminal up
// (curses's change of modes), leaves the shell's terminal as it is, and comes
// up once fg brings it to the foreground.
TEST_F(Terminal, StartedInTheBackgroundItWaitsForFg) {
  PtyOptions o = options({"PS1=$ "});
  o.program = "/bin/bash";
  o.arguments = {"--norc", "--noprofile", "-i"};
  PtySession session(o);
  ASSERT_TRUE(session.wait_for_text("$ ")) << session.text();
  session.send("set -b; stty -g > before.txt; " + std::string(kBlv) + " /NOSOUND &\r");
  ASSERT_TRUE(session.wait_for_text("Stopped")) << session.text();
  EXPECT_FALSE(session.alternate_screen());
  session.send("fg\r");
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "app.log")) << session.text();
  session.send(kEsc);
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.send(kEsc);
  ASSERT_TRUE(session.wait_until([&] { return !session.alternate_screen(); }));
  session.send("echo \"st=$?\"; stty -g > after.txt\r");
  ASSERT_TRUE(session.wait_for_text("st=0")) << session.text();
  session.send("exit\r");
  EXPECT_EQ(session.wait_exit(), 0) << session.text();
  std::ifstream before(dir_.path() + "/before.txt");
  std::ifstream after(dir_.path() + "/after.txt");
  const std::string was((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  const std::string is((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(was.empty());
  EXPECT_EQ(is, was);
}

// A session without job control cannot stop: the kernel discards the stop,
// and the program takes the terminal again at once.
TEST_F(Terminal, CtrlZWhereNothingCanStopTheProgramComesStraightBack) {
  PtySession session(options());
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "app.log")) << session.text();
  session.settle(0.2);
  const Seen before = seen(session);
  const std::string program_modes = session.stty();
  const std::size_t sent_at = session.output().size();
  session.send("\x1a");
  ASSERT_TRUE(session.wait_until([&] {
    return session.output().find("\x1b[?1049h", sent_at) != std::string::npos;
  })) << session.text();
  EXPECT_TRUE(session.wait_until([&] { return seen(session) == before; })) << session.text();
  EXPECT_EQ(session.stty(), program_modes);
  session.send(kPageDown);
  EXPECT_TRUE(session.wait_until([&] { return status_line(session) == 24; })) << session.text();
  EXPECT_TRUE(quit_from_viewer(session));
}

// The write() calls blv makes to the terminal, read from strace's record.
class Writes {
 public:
  explicit Writes(std::string path) : path_(std::move(path)) {}
  // The write(1, ...) lines recorded so far.
  [[nodiscard]] int count() const {
    std::ifstream in(path_);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("write(1,", 0) == 0) ++n;
    }
    return n;
  }

 private:
  std::string path_;
};

TEST_F(Terminal, AFrameGoesOutInOneWrite) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  // Rows of shade glyphs, three bytes each and a different one from row to
  // row and page to page: a frame is far more than curses writes at once.
  std::string wide;
  for (int i = 1; i <= 200; ++i) {
    const std::string number = "line " + std::to_string(i) + " ";
    wide += number + std::string(80 - number.size(), static_cast<char>(0xb0 + i % 3)) + "\r\n";
  }
  dir_.write("wide.log", wide);
  const std::string record = dir_.path() + "/writes.txt";
  // The leak checker of the sanitizer build cannot run under a tracer.
  PtyOptions o = options({"ASAN_OPTIONS=detect_leaks=0"});
  o.arguments = {"-qq", "-e", "trace=write", "-e", "signal=none", "-o", record, kBlv, "/NOSOUND"};
  o.program = "/usr/bin/strace";
  PtySession session(o);
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "wide.log")) << session.text();
  const Writes writes(record);
  auto writes_for = [&](std::string_view keys, const std::function<bool()>& done) {
    session.settle(0.3);
    const int before = writes.count();
    const std::size_t bytes_before = session.output().size();
    session.send(keys);
    EXPECT_TRUE(session.wait_until(done)) << session.text();
    session.settle(0.3);
    EXPECT_GT(session.output().size() - bytes_before, 4096u);
    return writes.count() - before;
  };
  for (long line : {24, 47, 70}) {
    EXPECT_EQ(writes_for(kPageDown, [&] { return status_line(session) == line; }), 1);
  }
  EXPECT_EQ(writes_for("\x0c", [] { return true; }), 1);  // every cell afresh
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
