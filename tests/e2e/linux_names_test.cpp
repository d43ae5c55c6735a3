// Linux names and file text, as a user meets them: a directory of real
// Linux-style names (rotated logs with two dots, a plus sign, a letter and a
// colon, a subdirectory of logs, names holding a form feed, a new line and
// character 30) and logs holding each control character. Every typed name is
// looked up and the program goes on; patterns offer their matches; a name
// that ends in '/' offers that directory's files; nothing in a name or a line
// acts on the screen. A directory that can be searched but not listed still
// opens the names it holds in their likely forms.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

using hostile::at_prompt;
using hostile::ended_cleanly;
using hostile::kPrompt;

// ANSI palette numbers of the PC colours the screens use.
constexpr int kBlue = 4;
constexpr int kMagenta = 5;
constexpr int kWhite = 15;

// Code page 437 glyphs of the control characters in the names and lines.
constexpr std::string_view kBellGlyph = "\u2022";      // 7
constexpr std::string_view kVtGlyph = "\u2642";        // 11
constexpr std::string_view kFormFeedGlyph = "\u2640";  // 12
constexpr std::string_view kNewLineGlyph = "\u25d9";   // 10
constexpr std::string_view kFsGlyph = "\u221f";        // 28
constexpr std::string_view kGsGlyph = "\u2194";        // 29
constexpr std::string_view kRsGlyph = "\u25b2";        // 30
constexpr std::string_view kUsGlyph = "\u25bc";        // 31

// The directory: what a /var/log holds, and names no one would type.
void write_fixture(const ScratchDir& dir) {
  for (const char* name :
       {"syslog", "syslog.1", "syslog.2.gz", "auth.log.1", "auth.log.2.gz", "a+b.log", "c:d.log",
        "term.log", "apt/history.log", "apt/term.log", "ff\f.log", "nl\n.log", "up\x1e.log"}) {
    dir.write(name, std::string("inside ") + name + "\n");
  }
}

std::string s(std::string_view text) {
  return std::string(text);
}

// The listing, five names to a row from row 3, sorted by upper-cased name.
const std::vector<std::string> kListing = {
    "A+B.LOG       AUTH.LOG.1    AUTH.LOG.2.GZ C:D.LOG       FF" + s(kFormFeedGlyph) + ".LOG",
    "NL" + s(kNewLineGlyph) + ".LOG       SYSLOG        SYSLOG.1      SYSLOG.2.GZ   TERM.LOG",
    "UP" + s(kRsGlyph) + ".LOG",
};
constexpr int kPromptRow = 7;
constexpr int kFirstOfferRow = kPromptRow + 2;

[[nodiscard]] bool still_running(PtySession& session) {
  return !session.wait_exit(0.05).has_value();
}

// Empties the field (it shows at most 12 characters) and enters name.
void enter_name(PtySession& session, std::string_view name) {
  session.send(std::string(12, kBackspace[0]));
  session.send(name);
  session.send(kEnter);
}

[[nodiscard]] std::string offer(std::string_view name) {
  return "Do you mean : " + std::string(name) + "  (Y/n)";
}

// Waits for each offer on its row in turn, declining all but the last; the
// last is accepted when accept, else declined too.
void expect_offers(PtySession& session, const std::vector<std::string>& offers, bool accept) {
  for (std::size_t n = 0; n < offers.size(); ++n) {
    SCOPED_TRACE(offers[n]);
    const int row = kFirstOfferRow + static_cast<int>(n);
    ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, row) == offer(offers[n]); }))
        << session.text();
    EXPECT_EQ(trimmed_row(session, row + 1), "");
    session.send(accept && n + 1 == offers.size() ? "y" : "n");
  }
}

// Back at the prompt with no offer on the screen.
[[nodiscard]] bool back_at_prompt(PtySession& session) {
  return session.wait_until([&] {
    return session.text().find("Do you mean") == std::string::npos &&
           trimmed_row(session, kPromptRow).starts_with("View Which File:") &&
           trimmed_row(session, 3) == kListing[0];
  });
}

// Waits for the viewer to show first_row on row 1, then goes back with Esc.
void expect_viewed(PtySession& session, std::string_view first_row) {
  ASSERT_TRUE(session.wait_until([&] {
    return trimmed_row(session, 1) == first_row && session.row(25).starts_with(" F1 = Help");
  })) << session.text();
  session.send(kEsc);
  ASSERT_TRUE(back_at_prompt(session)) << session.text();
}

struct Typed {
  std::string name;
  std::vector<std::string> offers;  // in order; the last is accepted when viewed is set
  std::string viewed;               // the first row of the file viewed, "" when none is
  bool warned;                      // the missing-name warning (one terminal bell)
};

// Types each name in turn and checks its outcome, that the program is still
// running after it, and at the end that Esc ends it cleanly.
void run_typed(const std::vector<Typed>& cases) {
  ScratchDir dir;
  write_fixture(dir);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.name);
    session.settle(0.1);
    const int bells = session.bells();
    enter_name(session, c.name);
    if (c.offers.empty() && c.viewed.empty()) {
      // Nothing to offer: the warning, then the prompt again with the name.
      ASSERT_TRUE(session.wait_until([&] { return session.bells() > bells; })) << session.text();
      ASSERT_TRUE(back_at_prompt(session)) << session.text();
    } else {
      expect_offers(session, c.offers, !c.viewed.empty());
      if (c.viewed.empty()) {
        ASSERT_TRUE(back_at_prompt(session)) << session.text();
      } else {
        expect_viewed(session, c.viewed);
      }
    }
    session.settle(0.1);
    EXPECT_EQ(session.bells() - bells, c.warned ? 1 : 0);
    EXPECT_EQ(session.text().find("Bad file name"), std::string::npos);
    ASSERT_TRUE(still_running(session)) << session.text();
  }
  session.send(kEsc);
  EXPECT_TRUE(ended_cleanly(session, 0));
}

TEST(LinuxNames, TheListingShowsEveryNameAsGlyphsInItsZone) {
  ScratchDir dir;
  write_fixture(dir);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 1).substr(0, 26), " Brimwick Log Viewer v1.01");
  EXPECT_EQ(trimmed_row(session, 2), "");
  for (std::size_t n = 0; n < kListing.size(); ++n) {
    EXPECT_EQ(trimmed_row(session, 3 + static_cast<int>(n)), kListing[n]);
  }
  EXPECT_EQ(trimmed_row(session, kPromptRow), "View Which File:");
  EXPECT_EQ(trimmed_row(session, 25), std::string(61, ' ') + "Press Esc to exit.");
  // The glyph of a name's form feed is a cell of the listing, in 7 on 0.
  EXPECT_EQ(session.cell(3, 59).glyph, kFormFeedGlyph);
  EXPECT_EQ(session.cell(3, 59).foreground, 7);
  EXPECT_EQ(session.cell(3, 59).background, 0);
  EXPECT_EQ(session.cell(1, 1).background, kBlue);
  EXPECT_EQ(session.bells(), 0);
  session.send(kEsc);
  EXPECT_TRUE(ended_cleanly(session, 0));
}

// Names with two dots, with + , : ; < = > [ ] |, or a letter and a colon, are
// looked up like any other: found, or the warning and the offers.
TEST(LinuxNames, TypedNamesAreLookedUpAndTheProgramGoesOn) {
  run_typed({
      {"auth.log.2", {"AUTH.LOG.2.GZ"}, "", true},
      {"auth.log.2", {"AUTH.LOG.2.GZ"}, "inside auth.log.2.gz", true},
      {"syslog.1", {}, "inside syslog.1", false},
      {"a+b", {"A+B.LOG"}, "", true},
      {"a+b.log", {}, "inside a+b.log", false},
      {"c:", {"C:D.LOG"}, "", true},
      {"c:d.log", {}, "inside c:d.log", false},
      {"x,;<=>[]|", {}, "", true},
      {"ab:c", {}, "", true},
      {"c:\\x.log", {}, "", true},
      {"syslog..1", {}, "", true},
  });
}

// A pattern that matches offers exactly its matches, in listing order, with
// its directory part, silently; accepting one views it. A pattern that
// matches nothing warns and offers what begins with it.
TEST(LinuxNames, PatternsOfferTheirMatches) {
  run_typed({
      {"*.LOG",
       {"A+B.LOG", "C:D.LOG", "FF" + s(kFormFeedGlyph) + ".LOG", "NL" + s(kNewLineGlyph) + ".LOG",
        "TERM.LOG", "UP" + s(kRsGlyph) + ".LOG"},
       "",
       false},
      {"APT/H*", {"APT/HISTORY.LOG"}, "inside apt/history.log", false},
      {"TERM.LO?", {"TERM.LOG"}, "inside term.log", false},
      {"syslog.?", {"SYSLOG.1"}, "", false},
      {"*.2.GZ", {"AUTH.LOG.2.GZ", "SYSLOG.2.GZ"}, "inside syslog.2.gz", false},
      {"*.TXT", {}, "", true},
      {"syslo?.", {"SYSLOG.1", "SYSLOG.2.GZ"}, "", true},
  });
}

// A name that ends in '/' names a directory: it is not found, and the offers
// are that directory's files.
TEST(LinuxNames, ANameEndingInASlashOffersThatDirectory) {
  run_typed({
      {"apt/", {"APT/HISTORY.LOG", "APT/TERM.LOG"}, "", true},
      {"apt/", {"APT/HISTORY.LOG", "APT/TERM.LOG"}, "inside apt/term.log", true},
      {"apt\\", {"APT\\HISTORY.LOG"}, "inside apt/history.log", true},
      {"apt", {}, "", true},
  });
}

// Names holding control characters are offered, loaded and kept in the field
// as glyphs; the listing stays whole.
TEST(LinuxNames, ControlCharactersInNamesAreGlyphsInTheOffersTheBoxAndTheField) {
  ScratchDir dir;
  write_fixture(dir);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  struct Case {
    std::string typed;
    std::string name;    // as offered and kept in the field
    std::string inside;  // how the file's first row begins
  };
  const Case cases[] = {
      {"ff", "FF" + s(kFormFeedGlyph) + ".LOG", "inside ff" + s(kFormFeedGlyph)},
      {"nl", "NL" + s(kNewLineGlyph) + ".LOG", "inside nl"},
      {"up", "UP" + s(kRsGlyph) + ".LOG", "inside up" + s(kRsGlyph) + ".log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string& name = c.name;
    const std::string& inside = c.inside;
    enter_name(session, c.typed);
    expect_offers(session, {name}, true);
    ASSERT_TRUE(session.wait_until([&] {
      return session.row(12).find("Reading File " + name) != std::string::npos;
    })) << session.text();
    EXPECT_EQ(session.cell(12, 40).background, kBlue);
    ASSERT_TRUE(session.wait_until([&] { return trimmed_row(session, 1).starts_with(inside); }))
        << session.text();
    session.send(kEsc);
    ASSERT_TRUE(back_at_prompt(session)) << session.text();
    EXPECT_EQ(trimmed_row(session, kPromptRow), s(kPrompt) + name);
    for (std::size_t n = 0; n < kListing.size(); ++n) {
      EXPECT_EQ(trimmed_row(session, 3 + static_cast<int>(n)), kListing[n]);
    }
    ASSERT_TRUE(still_running(session));
  }
  session.send(kEsc);
  EXPECT_TRUE(ended_cleanly(session, 0));
}

// Each character that acts in the program's own text is a glyph in a log
// line: the bell rings nothing, a line that begins with character 30 stays on
// its row, and a form feed that the form-feed rule cannot pass over (in the
// last line) is its glyph, with the status bar still there, on every redraw.
TEST(LinuxNames, FileTextNeverActsOnTheScreen) {
  ScratchDir dir;
  std::string log;
  for (int n = 1; n <= 10; ++n) log += "line " + std::to_string(n) + "\n";
  log += "bell \a vt \v fs \x1c gs \x1d rs \x1e us \x1f end\n";
  log +=
      "\x1e"
      "fake line 10\n";
  log += "tab\tafter\n";
  log += "\fEND\n";
  dir.write("control.log", log);
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  enter_name(session, "control.log");

  const std::vector<std::string> expected = {
      "bell " + s(kBellGlyph) + " vt " + s(kVtGlyph) + " fs " + s(kFsGlyph) + " gs " + s(kGsGlyph) +
          " rs " + s(kRsGlyph) + " us " + s(kUsGlyph) + " end",
      s(kRsGlyph) + "fake line 10",
      "tab     after",
      s(kFormFeedGlyph) + "END",
  };
  const auto page_shown = [&](int first_line) {
    for (int r = 1; r <= 24; ++r) {
      const int line = first_line + r - 1;
      const std::string want =
          line <= 10 ? "line " + std::to_string(line)
                     : (line <= 14 ? expected[static_cast<std::size_t>(line - 11)] : "");
      if (trimmed_row(session, r) != want) return false;
    }
    return session.row(25).starts_with(" F1 = Help") && status_line(session) == first_line;
  };
  // The first drawing, a redraw after Down and one after Up.
  for (const auto& step :
       {std::pair{std::string_view(), 1}, std::pair{kDown, 2}, std::pair{kUp, 1}}) {
    const int top = step.second;  // a lambda may not capture a structured binding in clang 14
    SCOPED_TRACE(top);
    session.send(step.first);
    ASSERT_TRUE(session.wait_until([&] { return page_shown(top); })) << session.text();
  }
  EXPECT_EQ(session.cell(14, 1).glyph, kFormFeedGlyph);
  EXPECT_EQ(session.cell(14, 1).foreground, 7);
  EXPECT_EQ(session.cell(14, 1).background, 0);
  EXPECT_EQ(session.cell(25, 2).foreground, kWhite);
  EXPECT_EQ(session.cell(25, 2).background, kMagenta);
  session.settle();
  EXPECT_EQ(session.bells(), 0);
  // Not one bell byte went to the terminal, read raw.
  EXPECT_EQ(session.output().find('\a'), std::string::npos);
  session.send(kEsc);
  ASSERT_TRUE(session.wait_for_text("View Which File: CONTROL.LOG")) << session.text();
  session.send(kEsc);
  // (Not ended_cleanly: after the scroll of Down the emulator's save slot,
  // which it shares with the alternate screen, holds the cursor hidden.)
  EXPECT_EQ(session.wait_exit(), 0);
  EXPECT_TRUE(same_modes(session.modes(), session.initial_modes()));
  EXPECT_FALSE(session.alternate_screen());
}

// The loading box: a long name reached through the offers stays inside the
// frame with its end shown; a file whose first byte is 26 shows no percentage.
TEST(LinuxNames, TheLoadingBoxKeepsTheNameInsideAndShowsNoPercentageForNothingRead) {
  ScratchDir dir;
  const std::string long_name = "very-long-rotated-log-name-of-the-nightly-backup-job.log.2";
  dir.write(long_name, "inside the long one\n");
  dir.write("ends.log", "\x1a" + numbered_lines("hidden", 1000));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();

  enter_name(session, "very");
  ASSERT_TRUE(
      session.wait_for_text(offer("VERY-LONG-ROTATED-LOG-NAME-OF-THE-NIGHTLY-BACKUP-JOB.LOG.2")))
      << session.text();
  session.send("y");
  const std::string title = "Reading File ...NAME-OF-THE-NIGHTLY-BACKUP-JOB.LOG.2";
  ASSERT_TRUE(session.wait_until([&] { return session.row(12).find(title) != std::string::npos; }))
      << session.text();
  EXPECT_EQ(cells(session, 12, 13, 55), "\u2502" + title + "\u2502\u2591");
  EXPECT_EQ(session.cell(12, 14).background, kBlue);
  EXPECT_EQ(session.cell(12, 14).foreground, kWhite);
  ASSERT_TRUE(session.wait_for_text("inside the long one")) << session.text();
  session.send(kEsc);
  ASSERT_TRUE(session.wait_for_text(kPrompt)) << session.text();

  const std::size_t before = session.output().size();
  enter_name(session, "ends.log");
  // The box's rows may arrive in more than one write: wait for the row below
  // the percentage's too, then look at the percentage's row.
  const std::string empty_row = "            \u2502" + std::string(52, ' ') + "\u2502\u2591";
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(12).find("Reading File ENDS.LOG") != std::string::npos &&
           session.row(15).find("\u2591") != std::string::npos;
  })) << session.text();
  EXPECT_EQ(trimmed_row(session, 14), empty_row);
  ASSERT_TRUE(session.wait_until([&] { return session.row(25).starts_with(" F1 = Help"); }))
      << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "");
  // No percentage reached the terminal for it.
  EXPECT_EQ(session.output().find('%', before), std::string::npos);
  session.send(kEsc);
  ASSERT_TRUE(session.wait_for_text(kPrompt)) << session.text();
  session.send(kEsc);
  EXPECT_TRUE(ended_cleanly(session, 0));
}

TEST(LinuxNames, ADirectoryThatCannotBeListedStillOpensTheNamesItHolds) {
  // A log directory of mode 711 (root's, met by an ordinary user): its names
  // can be opened but not listed, so the case they have on the disk is never
  // seen. Root lists anything, so blv runs as nobody; a user who is not root
  // owns the directory, which mode 311 keeps from listing in the same way.
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root without setpriv: no ordinary user to run blv as";
  }
  ScratchDir dir;
  dir.write("logs/syslog", "inside syslog\n");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir.path() + "/logs").c_str(), root ? 0711 : 0311), 0);
  struct Case {
    std::string_view name;
    std::string directory;
    std::string_view typed;
  };
  const Case cases[] = {
      {"in the directory", dir.path() + "/logs", "SYSLOG"},
      {"through its name", dir.path(), "LOGS/SYSLOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options = blv_options(c.directory);
    if (root) {
      options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups",
                           hostile::blv_for_anyone()};
      options.program = "/usr/bin/setpriv";
    }
    PtySession session(options);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    enter_name(session, c.typed);
    ASSERT_TRUE(session.wait_until([&] {
      return trimmed_row(session, 1) == "inside syslog" &&
             session.row(25).starts_with(" F1 = Help");
    })) << session.text();
    EXPECT_TRUE(hostile::quit_from_viewer(session));
  }
  ASSERT_EQ(::chmod((dir.path() + "/logs").c_str(), 0755), 0);
}

}  // namespace
}  // namespace blv::testing
