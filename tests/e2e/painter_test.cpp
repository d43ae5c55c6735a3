// The painter on real terminals: the probe program runs in a pseudo-terminal
// and the screen is read back through libvterm, glyph by glyph and colour by
// colour, as a user would see it.

#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/glyphs.hpp"
#include "e2e/harness.hpp"

namespace blv::testing {
namespace {

// Codes that writing acts on instead of showing: the probe leaves their cells blank.
bool acts(int code) {
  // The same codes as in the probe's own acts(). A code in only one of the two lists would be
  // expected blank where a glyph was drawn, or the reverse, and page_matches() would never hold.
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

// Options for a run of the probe that draws the page named by mode. The default environment is a
// UTF-8 locale, so a test that gives none must expect Unicode glyphs.
PtyOptions probe(std::string mode, std::string term = "xterm-256color",
                 std::vector<std::string> environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
  PtyOptions options;
  options.program = kPainterProbe;
  options.arguments = {std::move(mode)};
  options.term = std::move(term);
  options.environment = std::move(environment);
  return options;
}

// The part of row 25 the probe writes: index 0 is the counter in column 1, and from index 4 come
// the last key's codes, padded to 20 characters, which ends at column 24.
std::string status_of(const PtySession& session) {
  return session.row(25).substr(0, 24);
}

// The expected glyph of a code's cell.
std::string glyph_of(int code, bool utf8) {
  if (acts(code)) return " ";
  const auto c = static_cast<std::uint8_t>(code);
  if (utf8) return console::cp437_to_utf8(c);
  return std::string(1, console::cp437_to_ascii(c));
}

// Whether the whole glyph page is on the screen. It records no failure, so it can be polled by
// wait_until() while the page is still arriving.
bool page_matches(const PtySession& session, bool utf8) {
  for (int code = 0; code < 256; ++code) {
    // Same layout as the probe's draw(): code 219 is 6 * 32 + 27, so it stands at row 7, column
    // 28.
    if (session.cell(1 + code / 32, 1 + code % 32).glyph != glyph_of(code, utf8)) return false;
  }
  return true;
}

// Compares the same cells as page_matches(), but reports each wrong one with its code.
void expect_page(const PtySession& session, bool utf8) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(session.cell(1 + code / 32, 1 + code % 32).glyph, glyph_of(code, utf8));
  }
}

TEST(Painter, EveryGlyphShowsAsItsCharacter) {
  struct Case {
    std::string_view name;
    std::vector<std::string> environment;
    bool utf8;
  };
  const Case cases[] = {
      {"UTF-8 locale: Unicode", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, true},
      {"C locale: ASCII stand-ins", {"LANG=C", "LC_ALL=C"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(probe("glyphs", "xterm-256color", c.environment));
    // EXPECT rather than ASSERT: when the wait runs out, expect_page() still runs and names the
    // codes that differ.
    EXPECT_TRUE(session.wait_until([&] { return page_matches(session, c.utf8); }))
        << session.text();
    expect_page(session, c.utf8);
    // Nothing of the page spills past column 32: every glyph is one cell wide.
    EXPECT_EQ(session.row(1).substr(session.row(1).size() - 48), std::string(48, ' '));
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
  }
}

TEST(Painter, EveryColourPairInPcOrder) {
  // PC colour numbers to the ANSI palette: blue/red and cyan/brown swap places.
  constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  struct Case {
    std::string_view term;
    bool bright;  // 16 colours; otherwise bright is the base colour in bold
  };
  for (const Case& c : {Case{"xterm-256color", true}, Case{"xterm", false}}) {
    SCOPED_TRACE(c.term);
    PtySession session(probe("colours", std::string(c.term)));
    // The P at 16,16 is the last cell the probe draws: blinking, background 7, foreground 15, so
    // row 1 + 7 + 8 and letter A + 15. The settling after it lets the rest of the output arrive
    // before colours are read.
    ASSERT_TRUE(session.wait_until([&] { return session.cell(16, 16).glyph == "P"; }))
        << session.text();
    session.settle();
    for (int blink = 0; blink < 2; ++blink) {
      for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < 16; ++f) {
          SCOPED_TRACE("fg " + std::to_string(f) + " bg " + std::to_string(b) +
                       (blink != 0 ? " blinking" : ""));
          const ScreenCell cell = session.cell(1 + b + 8 * blink, 1 + f);
          // The low three bits pick the hue and bit 3 makes it bright. Colour 9 has base kAnsi[1]
          // = 4: it is expected as 12 with 16 colours, and as 4 in bold without them.
          const int base = kAnsi[static_cast<std::size_t>(f & 7)];
          EXPECT_EQ(cell.glyph, std::string(1, static_cast<char>('A' + f)));
          EXPECT_EQ(cell.foreground, c.bright && f >= 8 ? base + 8 : base);
          EXPECT_EQ(cell.background, kAnsi[static_cast<std::size_t>(b)]);
          EXPECT_EQ(cell.bold, !c.bright && f >= 8);
          EXPECT_EQ(cell.blink, blink != 0);
          EXPECT_FALSE(cell.reverse);
        }
      }
    }
    // The blank rest of the page is 7 on 0 too, not the terminal's default.
    EXPECT_EQ(session.cell(20, 40).foreground, 7);
    EXPECT_EQ(session.cell(20, 40).background, 0);
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 0);
  }
}

TEST(Painter, SmallTerminalShowsANoticeAndLosesNoKey) {
  PtyOptions options = probe("glyphs");
  // Smaller than the 80 x 25 page both ways, yet wide enough for each line of the notice to be
  // found whole.
  options.rows = 5;
  options.columns = 20;
  PtySession session(options);
  ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
  EXPECT_TRUE(session.wait_for_text("Now:    20 x 5")) << session.text();

  session.send("c");  // counted while the notice shows
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); })) << session.text();
  // The counter can read 1 only if the key pressed during the notice was kept and handed to the
  // probe; no other c has been sent.
  EXPECT_TRUE(session.wait_until([&] { return status_of(session)[0] == '1'; })) << session.text();
  EXPECT_EQ(session.text().find("Needed"), std::string::npos);

  // Shrinking and growing again repaints every cell.
  session.resize(10, 79);
  ASSERT_TRUE(session.wait_for_text("Now:    79 x 10")) << session.text();
  session.resize(30, 100);
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); })) << session.text();
  EXPECT_EQ(session.text().find("Needed"), std::string::npos) << session.text();
  EXPECT_EQ(session.row(26), std::string(100, ' '));  // the page sits top-left
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Painter, APaintThatChangesNothingWritesNothing) {
  PtySession session(probe("glyphs"));
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); }));
  // Sends keys, waits for the counter they lead to, and gives the number of bytes the terminal
  // received for them. Settling before the size is taken keeps late bytes from slipping into the
  // next step's count.
  auto count_step = [&](std::string_view keys, char counter) {
    const std::size_t before = session.output().size();
    session.send(keys);
    EXPECT_TRUE(session.wait_until([&] { return status_of(session)[0] == counter; }));
    session.settle();
    return session.output().size() - before;
  };
  count_step("c", '1');  // the first key also writes its codes on row 25
  // Here the codes on row 25 are 99 already, so the new digit is the only cell that changes. This
  // is the measure for the next step.
  const std::size_t counting = count_step("c", '2');
  // The probe answers n with three paints and leaves the status alone, so the c after it again
  // changes one digit. Any byte beyond the count before it would come from the idle paints.
  const std::size_t with_idle_paints = count_step("nc", '3');
  // Without this, two counts of zero would pass as equal.
  EXPECT_GT(counting, 0u);
  EXPECT_EQ(with_idle_paints, counting);
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Painter, CursorLookAndPlace) {
  PtySession session(probe("glyphs"));
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); }));
  EXPECT_FALSE(session.cursor_visible());

  session.send("b");
  ASSERT_TRUE(session.wait_until([&] { return session.cursor_visible(); }));
  // The cursor may turn visible before its shape and place have arrived, so these are read only
  // once the output is quiet. The probe writes row 25 after each key and then puts the cursor
  // back, so 10,20 is where it must rest.
  session.settle();
  EXPECT_EQ(session.cursor_shape(), CursorShape::kBlock);
  EXPECT_EQ(session.cursor_row(), 10);
  EXPECT_EQ(session.cursor_column(), 20);

  session.send("u");
  // The cursor is visible already from the step before, so the shape is what tells that u has
  // taken effect.
  ASSERT_TRUE(
      session.wait_until([&] { return session.cursor_shape() == CursorShape::kUnderline; }));
  session.settle();
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(session.cursor_row(), 12);
  EXPECT_EQ(session.cursor_column(), 30);

  session.send("h");
  ASSERT_TRUE(session.wait_until([&] { return !session.cursor_visible(); }));

  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
  // The user's cursor comes back: shown, and the shape reset (Se is a block here).
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(session.cursor_shape(), CursorShape::kBlock);
  EXPECT_FALSE(session.alternate_screen());
}

TEST(Painter, KeysThroughTheTerminal) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view codes;
  };
  const Case cases[] = {
      {"up, normal mode", "\x1b[A", "0 72 "},
      {"up, application mode", "\x1bOA", "0 72 "},
      {"home, tmux", "\x1b[1~", "0 71 "},
      {"end, rxvt", "\x1b[8~", "0 79 "},
      {"F1", "\x1bOP", "0 59 "},
      {"F12", "\x1b[24~", "0 134 "},
      {"alt j", "\x1bj", "0 36 "},
      {"enter", "\r", "13 "},
      {"backspace", "\x7f", "8 "},
      {"ctrl s is a key", "\x13", "19 "},
      {"esc alone", "\x1b", "27 "},
  };
  PtySession session(probe("glyphs"));
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A focus report first: dropped whole, so nothing of it shows.
    session.send("\x1b[I");
    session.send(c.bytes);
    // The space that ends each expected string closes the number: without it, 8 would also match a
    // status of 84.
    const std::string expected = std::string(c.codes);
    EXPECT_TRUE(session.wait_until([&] {
      return status_of(session).substr(4, expected.size()) == expected;
    })) << status_of(session);
    session.send("c");  // a marker between cases
    // Both up cases expect the same codes, so without 99 in between the second would pass on what
    // the first left. Waiting for a case's codes before sending c also keeps a lone escape from
    // joining with it into an alt key, as in the alt j case.
    EXPECT_TRUE(session.wait_until([&] { return status_of(session).substr(4, 3) == "99 "; }));
  }
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Painter, TheTonesOfOneQueueAreOneBell) {
  PtySession session(probe("glyphs"));
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); }));
  session.send("t");
  // 116 is the code of t, so the probe has queued both tones by now; the settling gives a second
  // bell time to show itself before the count.
  ASSERT_TRUE(session.wait_until([&] { return status_of(session).substr(4, 4) == "116 "; }));
  session.settle();
  EXPECT_EQ(session.bells(), 1);
  session.send("t");  // a later queue rings again
  // The count runs over the whole session: one bell from the first queue and one from this.
  EXPECT_TRUE(session.wait_until([&] { return session.bells() == 2; }));
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Painter, SuspendGivesTheTerminalBackAndResumeRepaintsAll) {
  PtySession session(probe("glyphs"));
  ASSERT_TRUE(session.wait_until([&] { return page_matches(session, true); }));
  const std::size_t before = session.output().size();
  session.send("s");
  // The page matches before the key is handled too, so it proves nothing alone. The text from
  // outside, looked for only in output after the key, shows the screen was left, and the alternate
  // screen shows it was entered again.
  ASSERT_TRUE(session.wait_until([&] {
    return session.output().find("outside the screen", before) != std::string::npos &&
           page_matches(session, true) && session.alternate_screen();
  })) << session.text();
  session.settle();
  const std::string after = session.output().substr(before);
  const std::size_t line = after.find("outside the screen");
  // A missing sequence fails here as well, since find() then gives npos, which is greater than any
  // position.
  EXPECT_LT(after.find("\x1b[?1049l"), line);  // written on the user's own screen
  EXPECT_GT(after.rfind("\x1b[?1049h"), line);
  // Every cell was painted afresh: the glyph of code 219 is in the new output.
  EXPECT_NE(after.find(console::cp437_to_utf8(219), line), std::string::npos);
  session.send("c");
  EXPECT_TRUE(session.wait_until([&] { return status_of(session)[0] == '1'; }));
  session.send("q");
  EXPECT_EQ(session.wait_exit(), 0);
  // The terminal's modes after the exit equal those from before the probe started, even though it
  // gave them back and took them again midway.
  EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
}

TEST(Painter, SignalsEndAtOnceWithTheTerminalGivenBack) {
  struct Case {
    std::string_view name;
    std::string_view mode;
    std::string_view keys;  // sent as typed, or
    int signal;             // sent to the process
    int status;             // minus the signal the process ends by
  };
  // In busy mode the probe computes without ever asking for a key, so that case passes only if
  // ctrl c ends a program that reads no input.
  const Case cases[] = {
      {"ctrl c", "glyphs", "\x03", 0, -SIGINT},
      {"ctrl c while busy", "busy", "\x03", 0, -SIGINT},
      {"SIGTERM", "glyphs", "", SIGTERM, -SIGTERM},
      {"SIGHUP", "glyphs", "", SIGHUP, -SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(probe(std::string(c.mode)));
    ASSERT_TRUE(session.wait_until([&] {
      // The probe writes counter 0 in every mode, so this wait serves busy too, which draws no
      // glyph page.
      return session.alternate_screen() && status_of(session)[0] == '0';
    })) << session.text();
    // The modes must differ while the probe runs, or finding them equal after the end would prove
    // nothing.
    EXPECT_FALSE(same_modes(session.modes(), session.initial_modes()));
    if (c.signal != 0) session.signal(c.signal);
    session.send(c.keys);
    // A negative status says that the signal itself ended the process, as a shell expects, and not
    // an ordinary exit after catching it.
    EXPECT_EQ(session.wait_exit(), c.status);
    EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.cursor_visible());
    const std::string& out = session.output();
    // The last leaving of the alternate screen comes after the last entering, so nothing drew the
    // page again on the way out.
    EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
  }
}

}  // namespace
}  // namespace blv::testing
