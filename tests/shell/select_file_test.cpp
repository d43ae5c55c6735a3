// The file-selection screen on the in-memory console: a temporary directory
// to list, scripted keys, and the screen read back as text and colours.
//
// A test that wants the screen as it stood while the program waited for a key
// ends its script there: the wait then throws ScriptExhausted and the screen
// keeps that moment's picture.

#include "shell/select_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/error.hpp"
#include "console/screen.hpp"
#include "console/text_file.hpp"
#include "support/error_stop.hpp"
#include "support/fake_console.hpp"

namespace blv::shell {
namespace {

namespace fs = std::filesystem;
using console::Colour;
using testing::FakeConsole;
using testing::kEnter;
using testing::kEsc;
using testing::ScriptExhausted;

constexpr Colour kText{7, false, 0};
constexpr Colour kTitle{15, false, 1};
constexpr Colour kHint{14, false, 0};
constexpr double kWarningSeconds = 0.5 / 18.2;

const std::string kTitleRow =
    " Brimwick Log Viewer v1.01                       (C) 1994 Brimwick Software Co.";
const std::string kHintRow = std::string(61, ' ') + "Press Esc to exit.";

// Runs each test in a fresh, empty directory of its own.
class SelectFileTest : public ::testing::Test {
 protected:
  SelectFileTest() {
    std::string pattern = (fs::temp_directory_path() / "blv-shell-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  ~SelectFileTest() override {
    console::close_text();
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  static void make_file(const std::string& name, std::string_view content = "") {
    std::ofstream(name, std::ios::binary) << content;
  }

  // Each key becomes readable some time after the one before, so that a key
  // meant for the viewer is not taken by the loading pass's look for Esc.
  void press(console::Key key) {
    at_ += 10.0;
    console_.backend.push_key(key, at_);
  }
  void press(std::initializer_list<console::Key> keys) {
    for (const console::Key key : keys) press(key);
  }
  void type(std::string_view text) {
    for (const char c : text) press(console::Key(c));
  }

  // Runs the loop until the script runs out while the program waits.
  void run_until_script_ends() { EXPECT_THROW(select_file_loop(settings_), ScriptExhausted); }
  // Runs the loop to its normal end, every key used.
  void run_to_end() {
    select_file_loop(settings_);
    EXPECT_EQ(console_.backend.keys_left(), 0u);
  }

  [[nodiscard]] std::string row(int r) const {
    std::string text = console::screen().row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // The 25 rows without their trailing blanks.
  [[nodiscard]] std::string rows() const {
    std::string text;
    for (int r = 1; r <= console::kRows; ++r) text += row(r) + (r < console::kRows ? "\n" : "");
    return text;
  }
  [[nodiscard]] static Colour colour_at(int r, int c) {
    return console::screen().cell(r, c).colour;
  }
  [[nodiscard]] int row_holding(std::string_view text) const {
    for (int r = 1; r <= console::kRows; ++r) {
      if (row(r).find(text) != std::string::npos) return r;
    }
    return 0;
  }

  FakeConsole console_;
  Settings settings_;

 private:
  fs::path directory_;
  fs::path previous_;
  double at_ = 0.0;
};

std::string blank_rows(int count) {
  return std::string(static_cast<std::size_t>(count), '\n');
}

TEST_F(SelectFileTest, DrawsTitleListingPromptAndHintInTheirColours) {
  struct Case {
    std::string_view name;
    std::vector<std::string> files;
    std::string listing;  // rows 3 on, up to the blank rows before the prompt
    int prompt_row;
    int bells;
  };
  const Case cases[] = {
      {"no files", {}, "\n", 5, 1},
      {"three files", {"c", "b.txt", "a.log"}, "A.LOG         B.TXT         C\n", 5, 0},
      {"five files end the row",
       {"e", "d", "c", "b", "a"},
       "A             B             C             D             E\n\n",
       6,
       0},
      {"twelve files, names of twelve characters",
       {"logfile1.txt", "logfile2.txt", "logfile3.txt", "logfile4.txt", "logfile5.txt",
        "logfile6.txt", "report.txt", "system.log", "bbs.log", "a", "b", "zz"},
       "A             B             BBS.LOG       LOGFILE1.TXT  LOGFILE2.TXT\n"
       "LOGFILE3.TXT  LOGFILE4.TXT  LOGFILE5.TXT  LOGFILE6.TXT  REPORT.TXT\n"
       "SYSTEM.LOG    ZZ\n",
       7,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : c.files) make_file(name);
    press(kEsc);
    run_to_end();

    const std::string expected = kTitleRow + "\n\n" + c.listing +
                                 "\nView Which File:" + blank_rows(25 - c.prompt_row) + kHintRow;
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(colour_at(1, 1), kTitle);
    EXPECT_EQ(colour_at(1, 50), kTitle);
    EXPECT_EQ(colour_at(1, 80), kTitle);
    EXPECT_EQ(colour_at(2, 1), kText);
    EXPECT_EQ(colour_at(3, 1), kText);
    EXPECT_EQ(colour_at(c.prompt_row, 1), kText);
    EXPECT_EQ(colour_at(c.prompt_row, 17), kText);
    EXPECT_EQ(colour_at(c.prompt_row, 18), kTitle);
    EXPECT_EQ(colour_at(c.prompt_row, 29), kTitle);
    EXPECT_EQ(colour_at(c.prompt_row, 30), kText);
    EXPECT_EQ(colour_at(25, 61), kText);
    EXPECT_EQ(colour_at(25, 62), kHint);
    EXPECT_EQ(colour_at(25, 79), kHint);
    EXPECT_EQ(colour_at(25, 80), kText);
    EXPECT_EQ(console_.backend.bells, c.bells);
    EXPECT_TRUE(console_.backend.tones.empty());
    for (const std::string& name : c.files) fs::remove(name);
    console_.backend.bells = 0;
  }
}

TEST_F(SelectFileTest, OnlyPlainFilesAreListedAndAnEmptyListingRingsEveryPass) {
  fs::create_directory("logs");
  make_file(".hidden");
  type("ZZ");
  press({kEnter, kEsc});
  run_to_end();
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(5), "View Which File:");
  EXPECT_EQ(console_.backend.bells, 2);
}

// Up to 94 names nothing scrolls; from 95 the prompt is on row 24 and every
// drawing of the field scrolls the text area (three with Esc: the first image,
// the blanks and the last image); from 100 the blank rows before the prompt
// scroll too, from 110 the listing itself. Row 25 never moves.
TEST_F(SelectFileTest, ManyNamesScrollTheTextAreaButNotTheStatusRow) {
  struct Case {
    int entries;
    int prompt_row;       // after Esc
    std::string row_one;  // how row 1 begins then
  };
  const Case cases[] = {
      {94, 23, " Brimwick Log Viewer"},
      {95, 21, "F006.LOG"},
      {100, 21, "F011.LOG"},
      {110, 21, "F021.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    for (int i = 1; i <= c.entries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.log", i);
      make_file(name);
    }
    press(kEsc);
    run_to_end();
    EXPECT_EQ(row_holding("View Which File:"), c.prompt_row);
    EXPECT_EQ(row(1).substr(0, c.row_one.size()), c.row_one);
    EXPECT_EQ(row_holding("Brimwick"), c.entries < 95 ? 1 : 0);
    EXPECT_EQ(row(25), kHintRow);
    EXPECT_EQ(colour_at(25, 62), kHint);
    // The field's last image stands one row above the cursor's row.
    const int image_row = c.entries < 95 ? c.prompt_row : 23;
    EXPECT_EQ(colour_at(image_row, 18), kTitle);
    for (const auto& entry : fs::directory_iterator(".")) fs::remove(entry.path());
  }
}

TEST_F(SelectFileTest, MissingNameSoundsTheFallingWarningOnlyWhenSoundsAreOn) {
  struct Case {
    std::string_view name;
    int sound_on;
    std::string typed;
    std::size_t tones;
  };
  const Case cases[] = {
      {"missing name, sounds on", 1, "ZZZ", 2},
      {"missing name, sounds off", 0, "ZZZ", 0},
      {"blanks only are silent", 1, "   ", 0},
      {"existing name is silent", 1, "a.log", 0},
  };
  make_file("a.log", "a\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.sound_on = c.sound_on;
    console_.backend.tones.clear();
    type(c.typed);
    press(kEnter);
    run_until_script_ends();
    ASSERT_EQ(console_.backend.tones.size(), c.tones);
    if (c.tones == 2) {
      EXPECT_EQ(console_.backend.tones[0].hertz, 300);
      EXPECT_EQ(console_.backend.tones[1].hertz, 200);
      EXPECT_DOUBLE_EQ(console_.backend.tones[0].seconds, kWarningSeconds);
      EXPECT_DOUBLE_EQ(console_.backend.tones[1].seconds, kWarningSeconds);
    }
    console::close_text();
  }
}

TEST_F(SelectFileTest, EscOrEnterOnAnEmptyFieldEndsAtOnceWithoutSound) {
  for (const console::Key key : {kEsc, kEnter}) {
    SCOPED_TRACE(key == kEsc ? "Esc" : "Enter");
    make_file("a.log");
    press(key);
    run_to_end();
    EXPECT_EQ(row_holding("Do you mean"), 0);
    EXPECT_TRUE(console_.backend.tones.empty());
  }
}

TEST_F(SelectFileTest, BlanksOnlyOfferEveryFileInTurn) {
  for (const char* name : {"c.txt", "b.log", "a.log"}) make_file(name);
  type(" ");
  press({kEnter, console::Key('n'), kEsc});
  run_until_script_ends();
  EXPECT_EQ(row(5), "View Which File:");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), "Do you mean : A.LOG  (Y/n)");
  EXPECT_EQ(row(8), "Do you mean : B.LOG  (Y/n)");
  EXPECT_EQ(row(9), "Do you mean : C.TXT  (Y/n)");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(colour_at(7, 1), kText);
}

TEST_F(SelectFileTest, EveryKeyButYAndEnterDeclinesAnOffer) {
  for (const char* name : {"log.old", "logfile.txt", "other.txt"}) make_file(name);
  for (const console::Key key : {console::Key('N'), console::Key('n'), kEsc, console::keys::kUp,
                                 console::Key(' '), console::Key('\t')}) {
    SCOPED_TRACE(key.id());
    type("log");
    press({kEnter, key});
    run_until_script_ends();
    EXPECT_EQ(row(7), "Do you mean : LOG.OLD  (Y/n)");
    EXPECT_EQ(row(8), "Do you mean : LOGFILE.TXT  (Y/n)");
    EXPECT_EQ(row(9), "");
  }
}

TEST_F(SelectFileTest, AfterTheLastDeclinedOfferTheScreenComesBackWithTheTextKept) {
  for (const char* name : {"log.old", "logfile.txt"}) make_file(name);
  type("log");
  press({kEnter, console::Key('N'), kEsc});
  run_until_script_ends();
  EXPECT_EQ(row_holding("Do you mean"), 0);
  EXPECT_EQ(row(1), kTitleRow);
  EXPECT_EQ(row(5), "View Which File: LOG");
  EXPECT_EQ(console_.backend.tones.size(), 2u);
}

TEST_F(SelectFileTest, NoEntryToOfferLeavesOnlyTheTwoEmptyLines) {
  make_file("a.log");
  type("Q");
  press(kEnter);
  press(kEsc);
  run_to_end();
  EXPECT_EQ(row(5), "View Which File:");
  EXPECT_EQ(console_.backend.tones.size(), 2u);
}

// A typed name with its dot that matches nothing (a log rotated away while
// its name stayed in the field) offers the names that begin with it, instead
// of ending the program over the second dot of "*.*".
TEST_F(SelectFileTest, ATypedNameWithADotOffersTheNamesThatBeginWithIt) {
  for (const char* name : {"app.log.1", "app.logs", "app.txt"}) make_file(name);
  type("app.log");
  press({kEnter, console::Key('n')});  // the script ends at the second offer
  run_until_script_ends();
  EXPECT_EQ(row(7), "Do you mean : APP.LOG.1  (Y/n)");
  EXPECT_EQ(row(8), "Do you mean : APP.LOGS  (Y/n)");
  EXPECT_EQ(row_holding("APP.TXT  (Y/n)"), 0);
  EXPECT_EQ(console_.backend.tones.size(), 2u);
}

TEST_F(SelectFileTest, YyAndEnterAcceptAnOfferAndViewIt) {
  make_file("bbs.log", "first line of the board log\r\n");
  make_file("board.txt", "the other file\r\n");
  for (const console::Key key : {console::Key('Y'), console::Key('y'), kEnter}) {
    SCOPED_TRACE(key == kEnter ? "Enter" : std::string(1, key.character()));
    type("b");
    press({kEnter, key});
    run_until_script_ends();  // inside the viewer
    EXPECT_EQ(row(1), "first line of the board log");
    console::close_text();
  }
}

TEST_F(SelectFileTest, AnAcceptedNameStaysInTheFieldAndEnterViewsItAgain) {
  make_file("bbs.log", "first line of the board log\r\n");
  make_file("board.txt", "the other file\r\n");
  type("B");
  press({kEnter, console::Key('Y'), kEsc, kEnter});
  run_until_script_ends();  // viewing again
  EXPECT_EQ(row(1), "first line of the board log");
  EXPECT_EQ(console_.backend.tones.size(), 2u) << "only the first, missing name warns";
}

TEST_F(SelectFileTest, TheFieldShowsTheAcceptedNameAfterTheViewer) {
  make_file("bbs.log", "first line\n");
  type("B");
  press({kEnter, console::Key('Y'), kEsc});
  run_until_script_ends();  // in the field of the next pass
  EXPECT_EQ(row(5), "View Which File: BBS.LOG");
  EXPECT_EQ(row(1), kTitleRow);
}

TEST_F(SelectFileTest, AnExistingNameIsViewedUnderItsTrimmedName) {
  make_file("a.log", "the a log\n");
  type("  a.log ");
  press(kEnter);
  run_until_script_ends();
  EXPECT_EQ(row(1), "the a log");
  EXPECT_TRUE(console_.backend.tones.empty());
}

TEST_F(SelectFileTest, ANameLongerThanTheFieldIsKeptWholeUntilEdited) {
  make_file("verylongname.logfile", "the long one\n");
  type("very");
  press({kEnter, console::Key('Y'), kEsc});
  run_until_script_ends();
  EXPECT_EQ(row(5), "View Which File: VERYLONGNAME");
}

TEST_F(SelectFileTest, EnterOnAnUnchangedLongNameViewsItAgain) {
  make_file("verylongname.logfile", "the long one\n");
  type("very");
  press({kEnter, console::Key('Y'), kEsc, kEnter});
  run_until_script_ends();
  EXPECT_EQ(row(1), "the long one");
  EXPECT_EQ(console_.backend.tones.size(), 2u) << "only the first, missing name warns";
}

TEST_F(SelectFileTest, AnEditOfALongNameWorksOnTheTwelveCharactersShown) {
  make_file("verylongname.logfile", "the long one\n");
  type("very");
  press({kEnter, console::Key('Y'), kEsc, testing::kBackspace, kEnter});
  run_until_script_ends();
  EXPECT_EQ(row(7), "Do you mean : VERYLONGNAME.LOGFILE  (Y/n)");
  EXPECT_EQ(console_.backend.tones.size(), 4u);
}

TEST_F(SelectFileTest, AnOfferFromAnotherDirectoryNamesThatDirectory) {
  fs::create_directory("sub");
  make_file("sub/inner.log", "inside sub\n");
  type("sub/i");
  press(kEnter);
  run_until_script_ends();
  EXPECT_EQ(row(7), "Do you mean : SUB/INNER.LOG  (Y/n)");
}

TEST_F(SelectFileTest, AnOfferFromAnotherDirectoryIsOpenedThere) {
  fs::create_directory("sub");
  make_file("sub/inner.log", "inside sub\n");
  make_file("inner.log", "the wrong one\n");
  type("sub/i");
  press({kEnter, console::Key('Y')});
  run_until_script_ends();
  EXPECT_EQ(row(1), "inside sub");
}

TEST_F(SelectFileTest, ANameOutsidePrintableAsciiIsListedAsItsGlyphs) {
  make_file("caf\xc3\xa9.log");
  press(kEsc);
  run_to_end();
  EXPECT_EQ(console::screen().cell(3, 4).ch, 0xC3);
  EXPECT_EQ(console::screen().cell(3, 5).ch, 0xA9);
  EXPECT_EQ(console::screen().cell(3, 6).ch, '.');
}

// Read as UTF-8, a name is its characters in the listing, the offers and the
// field, whose 12 columns hold no half of a wide character; a printed
// character of any script types; capitals are a to z only, and lookup is as
// without the reading.
TEST_F(SelectFileTest, Utf8NamesAreTheirCharacters) {
  settings_.viewing.reading = console::Reading::kUtf8;
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 6 cells
  make_file("caf\xc3\xa9.log", "the caf\xc3\xa9\n");
  make_file("a" + wide + wide + ".log", "the wide one\n");
  type("caf");
  press({console::Key::unicode(U'\u00E9'), kEnter, console::Key('Y'), kEsc});
  run_until_script_ends();
  // 17 cells, so the next zone starts in column 29.
  EXPECT_EQ(row(3), "A" + wide + wide + ".LOG" + std::string(11, ' ') + "CAF\xc3\xa9.LOG");
  EXPECT_EQ(row(5), "View Which File: CAF\xc3\xa9.LOG");
}

TEST_F(SelectFileTest, Utf8NameInTheFieldKeepsWholeCharacters) {
  settings_.viewing.reading = console::Reading::kUtf8;
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  make_file("a" + wide + wide + ".log", "the wide one\n");
  type("a");
  press({kEnter, console::Key('Y'), kEsc});
  run_until_script_ends();
  // A and five wide characters are 11 columns: the sixth does not fit.
  EXPECT_EQ(row(5), "View Which File: A" + wide + wide.substr(0, 6));
}

// Linux names that no one could type into the field still open through an
// offer, and the accepted name in the field opens them again with Enter.
TEST_F(SelectFileTest, ListedNamesThatCannotBeTypedOpenThroughTheOffersAndAgainWithEnter) {
  struct Case {
    std::string_view name;
    std::string file;
    std::string typed;
  };
  const Case cases[] = {
      {"bytes outside printable ascii", "caf\xc3\xa9.log", "caf"},
      {"more than one dot", "syslog.1.gz", "syslog"},
      {"a forbidden character", "node[2].log", "node"},
      {"a blank inside", "old board.log", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_file(c.file, "content of " + c.typed + "\n");
    type(c.typed);
    press({kEnter, console::Key('Y'), kEsc, kEnter});
    run_until_script_ends();
    EXPECT_EQ(row(1), "content of " + c.typed);
    console::close_text();
    fs::remove(c.file);
  }
}

// Every typed name that the DOS rules would end the program on ("Bad file
// name", a drive that is not there) and what it does here. Typed names are Linux names: a name of
// a file is viewed; a pattern that matches offers exactly its matches,
// silently; anything else warns and offers the names that begin with it (for
// a name ending in '/', that directory's files). The program goes on: each
// script runs out while the program waits for a key.
TEST_F(SelectFileTest, EachDosBadFileNameCaseAndItsOutcome) {
  for (const char* name : {"syslog", "syslog.1", "syslog.2.gz", "auth.log.1", "auth.log.2.gz",
                           "a+b.log", "c:d.log", "term.log"}) {
    make_file(name, std::string("inside ") + name + "\n");
  }
  fs::create_directory("apt");
  make_file("apt/history.log", "inside apt/history.log\n");
  make_file("apt/term.log", "inside apt/term.log\n");
  using Offers = std::vector<std::string>;
  struct Case {
    std::string typed;
    std::string viewed;  // the first row of the file viewed, or "" when none is
    Offers offers;       // the offers made, in order
    bool warned;
  };
  std::vector<Case> cases = {
      // Two dots: the start of a rotated log's name, and a rotated log itself.
      {"auth.log.2", "", {"AUTH.LOG.2.GZ"}, true},
      {"syslog.2.gz", "inside syslog.2.gz", {}, false},
      {"A..B", "", {}, true},
      // + , ; < = > [ ] | and a colon not after a letter.
      {"a+b.log", "inside a+b.log", {}, false},
      {"a+b", "", {"A+B.LOG"}, true},
      {"AB:C", "", {}, true},
      // A letter and a colon: two characters of a name, not a drive.
      {"c:d.log", "inside c:d.log", {}, false},
      {"c:", "", {"C:D.LOG"}, true},
      {"C:X.LOG", "", {}, true},
      {"C:\\X", "", {}, true},
      // Patterns that match: exactly their matches, in listing order.
      {"*.LOG", "", {"A+B.LOG", "C:D.LOG", "TERM.LOG"}, false},
      {"APT/H*", "", {"APT/HISTORY.LOG"}, false},
      {"TERM.LO?", "", {"TERM.LOG"}, false},
      {"SYSLOG.?", "", {"SYSLOG.1"}, false},
      // A pattern that matches nothing: the warning, then "pattern*".
      {"*.TXT", "", {}, true},
      {"SYSL?G.", "", {"SYSLOG.1", "SYSLOG.2.GZ"}, true},
      // A name that ends in '/' is a directory: the files in it.
      {"APT/", "", {"APT/HISTORY.LOG", "APT/TERM.LOG"}, true},
      {"APT", "", {}, true},
  };
  for (const char c : std::string_view(",;<=>[]|")) {
    cases.push_back({std::string("A") + c + "B", "", {}, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    console_.backend.tones.clear();
    type(c.typed);
    press(kEnter);
    for (std::size_t n = 1; n < c.offers.size(); ++n) press(console::Key('n'));
    run_until_script_ends();
    EXPECT_EQ(console_.backend.tones.size(), c.warned ? 2u : 0u);
    if (!c.viewed.empty()) {
      EXPECT_EQ(row(1), c.viewed);
      EXPECT_EQ(row(25).substr(0, 10), " F1 = Help");
    } else if (!c.offers.empty()) {
      const int first = row_holding("Do you mean : ");
      ASSERT_GT(first, 0) << rows();
      for (std::size_t n = 0; n < c.offers.size(); ++n) {
        EXPECT_EQ(row(first + static_cast<int>(n)), "Do you mean : " + c.offers[n] + "  (Y/n)");
      }
      EXPECT_EQ(row(first + static_cast<int>(c.offers.size())), "");
    } else {
      // Back at the prompt with the name kept, no offer made.
      EXPECT_EQ(row_holding("Do you mean"), 0) << rows();
      EXPECT_NE(row_holding("View Which File: "), 0) << rows();
    }
    console::close_text();
  }
}

// An offer accepted from a pattern is viewed, with the typed directory part.
TEST_F(SelectFileTest, AnOfferOfAPatternIsViewed) {
  fs::create_directory("apt");
  make_file("apt/history.log", "inside apt/history.log\n");
  make_file("history.log", "the wrong one\n");
  type("APT/H*");
  press({kEnter, console::Key('y')});
  run_until_script_ends();
  EXPECT_EQ(row(1), "inside apt/history.log");
  EXPECT_TRUE(console_.backend.tones.empty());
}

// Names holding a form feed, a new line or character 30 are listed, offered,
// loaded and kept in the field as glyphs: none clears the listing or moves
// the cursor.
TEST_F(SelectFileTest, NamesHoldingControlCharactersAreGlyphsEverywhere) {
  make_file("a.log");
  make_file("ff\f.log", "inside the form feed\n");
  make_file("nl\n.log");
  make_file("up\x1e.log");
  type("f");
  press({kEnter, console::Key('y')});
  press(kEsc);  // leaves the viewer: the next pass's field holds the name
  run_until_script_ends();
  EXPECT_EQ(row(1), kTitleRow);
  EXPECT_EQ(row(3), "A.LOG         FF\u2640.LOG       NL\u25d9.LOG       UP\u25b2.LOG");
  EXPECT_EQ(row(5), "View Which File: FF\u2640.LOG");
  EXPECT_EQ(console_.backend.bells, 0);
}

}  // namespace
}  // namespace blv::shell
