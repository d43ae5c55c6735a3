// Keys through the real terminal: the keys held with Ctrl, Shift or Alt act
// where any key acts and nowhere else, under terminal types whose
// descriptions name them and ones that do not; the terminal's own replies
// never act as keys; and keys typed while no screen reads them keep their
// timing, so an Esc, a pause and a letter stay two keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace blv::testing {
namespace {

constexpr std::string_view kCtrlRight = "\x1b[1;5C";

// Reads output until row shows text, without its trailing blanks.
bool row_shows(PtySession& session, int row, std::string_view text) {
  return session.wait_until([&] { return trimmed_row(session, row) == text; });
}

bool viewing(const PtySession& session) {
  return cells(session, 25, 1, 10) == " F1 = Help";
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = numbered_lines("entry", 36);
    text += "entry 37 holds a Needle\r\n";
    text += numbered_lines("more", 23);
    dir_.write("logfile.txt", text);
    dir_.write("log.old", "old\r\n");
  }

  // Opens logfile.txt from the selection screen.
  static void open_file(PtySession& session) {
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    session.send("logfile.txt");
    session.send(kEnter);
    ASSERT_TRUE(session.wait_until([&] { return viewing(session) && status_line(session) == 1; }))
        << session.text();
  }

  static void leave(PtySession& session) {
    session.send(kEsc);
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    session.send(kEsc);
    EXPECT_EQ(session.wait_exit(), 0);
  }

  ScratchDir dir_;
};

// Ctrl+Right as xterm, tmux and screen send it: with TERM=xterm-256color the
// description names it (curses would know it), with TERM=screen it does not.
TEST_F(Keys, CtrlRightActsWhereAnyKeyActs) {
  for (const char* term : {"xterm-256color", "screen"}) {
    SCOPED_TRACE(term);
    PtyOptions options = blv_options(dir_.path());
    options.term = term;
    {
      SCOPED_TRACE("it declines an offer");
      PtySession session(options);
      ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
      session.send("log");
      session.send(kEnter);
      ASSERT_TRUE(row_shows(session, 7, "Do you mean : LOG.OLD  (Y/n)")) << session.text();
      session.send(kCtrlRight);
      ASSERT_TRUE(row_shows(session, 8, "Do you mean : LOGFILE.TXT  (Y/n)")) << session.text();
      session.send("n");
      ASSERT_TRUE(session.wait_for_text("View Which File: LOG")) << session.text();
      session.send(kEsc);
      EXPECT_EQ(session.wait_exit(), 0);
    }
    PtySession session(options);
    open_file(session);
    {
      SCOPED_TRACE("the viewer has no action for it");
      session.send(kCtrlRight);
      session.send(kDown);  // a key that acts, to know the one before was read
      ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 2; })) << session.text();
      EXPECT_NE(session.row(25).find("Col: 1"), std::string::npos) << session.row(25);
    }
    {
      SCOPED_TRACE("it closes the help box");
      session.send(kF1);
      ASSERT_TRUE(session.wait_until([&] {
        return session.row(6).find(" Help ") != std::string::npos &&
               session.row(23).find("Pause") != std::string::npos;
      })) << session.text();
      session.send(kCtrlRight);
      ASSERT_TRUE(row_shows(session, 9, "entry 10")) << session.text();
      session.settle(0.1);
      EXPECT_EQ(status_line(session), 2);
    }
    {
      SCOPED_TRACE("it answers the case question, as a key other than N");
      session.send("s");
      ASSERT_TRUE(row_shows(session, 1, "Search for:")) << session.text();
      session.send("needle\r");
      ASSERT_TRUE(row_shows(session, 1, "Case Sensitive (Y/N)")) << session.text();
      session.send(kCtrlRight);
      ASSERT_TRUE(row_shows(session, 1, "\"needle\" not found...")) << session.text();
      ASSERT_TRUE(row_shows(session, 1, "entry 2")) << session.text();
    }
    leave(session);
  }
}

// What a terminal answers to queries (an SGR mouse report, a DECRPM reply, an
// OSC 11 colour reply, a DCS reply and an APC string), typed into the field
// between letters, leaves only the letters; at an offer it is no answer.
TEST_F(Keys, TerminalRepliesLeaveNothingInTheField) {
  constexpr std::string_view kReplies[] = {
      "\x1b[<0;10;10M",   "\x1b[?2004;2$y", "\x1b]11;rgb:0000/0000/0000\x1b\\",
      "\x1bP1$r0m\x1b\\", "\x1b_ABC\x1b\\",
  };
  PtySession session(blv_options(dir_.path()));
  ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
  std::string letters;
  for (const std::string_view reply : kReplies) {
    letters += static_cast<char>('l' + letters.size() % 2 * 3);  // l o l o l
    session.send(reply);
    session.send(letters.substr(letters.size() - 1));
  }
  ASSERT_TRUE(session.wait_for_text("View Which File: LOLOL")) << session.text();
  session.settle(0.1);
  EXPECT_EQ(trimmed_row(session, 5), "View Which File: LOLOL");
  for (int i = 0; i < 5; ++i) session.send(kBackspace);
  session.send("log");
  session.send(kEnter);
  ASSERT_TRUE(row_shows(session, 7, "Do you mean : LOG.OLD  (Y/n)")) << session.text();
  for (const std::string_view reply : kReplies) session.send(reply);
  session.settle(0.3);
  EXPECT_EQ(trimmed_row(session, 8), "") << "a reply answered the offer";
  EXPECT_EQ(trimmed_row(session, 7), "Do you mean : LOG.OLD  (Y/n)");
  session.send("n");
  ASSERT_TRUE(row_shows(session, 8, "Do you mean : LOGFILE.TXT  (Y/n)")) << session.text();
  session.send("n");
  ASSERT_TRUE(session.wait_for_text("View Which File: LOG")) << session.text();
  session.send(kEsc);
  EXPECT_EQ(session.wait_exit(), 0);
}

// Esc, then s after a pause, typed while the too-small notice stands: once
// the screen fits, the Esc leaves the viewer and the s is typed into the
// field, behind the name viewed. Typed together they are Alt+S, which the viewer has no action for.
TEST_F(Keys, EscAndALetterTypedDuringTheTooSmallNoticeKeepTheirTiming) {
  struct Case {
    const char* name;
    double pause;
  };
  for (const Case& c : {Case{"a pause between", 0.5}, Case{"together: Alt+S", 0.0}}) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir_.path()));
    open_file(session);
    session.resize(10, 40);
    ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
    if (c.pause > 0) {
      session.send(kEsc);
      session.settle(c.pause);  // nothing is drawn meanwhile: a pause of that length
      session.send("s");
    } else {
      session.send("\x1bs");
    }
    session.settle(0.2);
    session.resize(25, 80);
    if (c.pause > 0) {
      ASSERT_TRUE(row_shows(session, 5, "View Which File: LOGFILE.TXTS")) << session.text();
      session.send(kEsc);
      EXPECT_EQ(session.wait_exit(), 0);
    } else {
      ASSERT_TRUE(session.wait_until([&] { return viewing(session); })) << session.text();
      session.settle(0.2);
      EXPECT_TRUE(viewing(session)) << session.text();
      leave(session);
    }
  }
}

// The same during a search, which reads no keys until it ends: it runs over a
// long hole of a file, made longer until the keys are typed while it runs.
TEST_F(Keys, EscAndALetterTypedDuringASearchKeepTheirTiming) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  bool typed_during_the_search = false;
  for (const std::int64_t size : {kGiB, 4 * kGiB, 16 * kGiB}) {
    SCOPED_TRACE(size / kGiB);
    const std::string path = dir_.write("holes.log", "start\r\n");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
    PtySession session(blv_options(dir_.path()));
    ASSERT_TRUE(session.wait_for_text("View Which File: ")) << session.text();
    session.send("holes.log\r");
    ASSERT_TRUE(session.wait_until([&] { return viewing(session); }, 8 * kPatience))
        << session.text();
    session.send("s");
    ASSERT_TRUE(row_shows(session, 1, "Search for:")) << session.text();
    session.send("absent\r");
    ASSERT_TRUE(row_shows(session, 1, "Case Sensitive (Y/N)")) << session.text();
    session.send("y");
    ASSERT_TRUE(session.wait_until([&] { return session.row(1).starts_with("Searching Line"); }))
        << session.text();
    session.send(kEsc);
    session.settle(0.5);  // the search draws nothing new meanwhile: a pause of that length
    session.send("s");
    session.settle(0.05);
    typed_during_the_search = session.row(1).starts_with("Searching Line");
    ASSERT_TRUE(row_shows(session, 1, "\"absent\" not found...")) << session.text();
    ASSERT_TRUE(row_shows(session, 5, "View Which File: HOLES.LOGS")) << session.text();
    session.send(kEsc);
    EXPECT_EQ(session.wait_exit(), 0);
    if (typed_during_the_search) break;
  }
  EXPECT_TRUE(typed_during_the_search) << "every search ended before the keys were typed";
}

}  // namespace
}  // namespace blv::testing
