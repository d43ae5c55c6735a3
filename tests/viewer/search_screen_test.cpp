// The S and N screens over one small file: what the search finds from where,
// with and without regard to case, what it says when it finds nothing, and
// what it keeps for the next search.

#include "viewer/search_screen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "view_screens_fixture.hpp"

namespace blv::viewer {
namespace {

using console::Colour;
using console::Key;

// Lines 1 to 11; 6 and 7 hold a capital and a small accented letter.
constexpr std::string_view kFixture =
    "alpha start\r\n"
    "Error: disk full\r\n"
    "\r\n"
    "ERROR again\r\n"
    "say \"hi\" now\r\n"
    "caf\xc9 upper\r\n"
    "caf\xe9 lower\r\n"
    "error lower\r\n"
    "\r\n"
    "last line\r\n"
    "\r\n";

// The keys that answer the prompt: the text, Enter, then the case key.
std::vector<Key> answer(std::string_view text, Key case_key) {
  // The text is typed behind whatever the prompt already holds: over a last text "Err",
  // answer("or", y) searches for "Error", and answer("", y) accepts the last text as it stands.
  std::vector<Key> keys = testing::typed(text);
  keys.push_back(testing::kEnter);
  keys.push_back(case_key);
  return keys;
}

class SearchScreenTest : public testing::ViewScreensTest {};

TEST_F(SearchScreenTest, FindsFromTheTopLineDown) {
  struct Case {
    std::string_view name;
    std::string text;       // search_text before
    Key case_answer;        // case_answer before
    std::int64_t top_line;  // top line before
    std::vector<Key> keys;
    std::string_view operations;  // S and N in order
    std::int64_t found_top;       // top line after
    std::string found_text;       // search_text after
    Key found_case;               // case_answer after
    std::string row_one;          // row 1 afterwards; "" when not looked at
  };
  // A default key, none, stands for no case answer given yet. The other two are capitals because
  // an answer of 'y' or 'n' is kept as its capital, while Enter and F1 are kept as pressed and
  // respect case like y.
  const Key f1 = console::keys::kF1;
  const Key y('Y'), n('N'), enter = testing::kEnter, none;
  const Case cases[] = {
      {"S on a line that holds the text", "", none, 2, answer("Error", y), "S", 2, "Error", y, ""},
      {"S respects case after y", "", none, 1, answer("ERROR", Key('y')), "S", 4, "ERROR", y, ""},
      {"S folds after n", "", none, 1, answer("error", Key('n')), "S", 2, "ERROR", n, ""},
      {"S respects case after Enter", "", none, 1, answer("error", enter), "S", 8, "error", enter,
       ""},
      {"S respects case after an extended key", "", none, 3, answer("rror", f1), "S", 8, "rror", f1,
       ""},
      {"S opens with the last text", "Err", y, 1, answer("or", y), "S", 2, "Error", y, ""},
      {"S finds nothing", "", none, 1, answer("ERROR: none", y), "S", 1, "ERROR: none", y,
       "\"ERROR: none\" not found..."},
      {"a double quote in the text", "", none, 1, answer("\"hi\"", y), "S", 5, "\"hi\"", y, ""},
      {"a double quote in the message", "", none, 6, answer("\"hi\"", y), "S", 6, "\"hi\"", y,
       "\"\"hi\"\" not found..."},
      {"N moves on to the next match", "ERROR", n, 2, {}, "N", 4, "ERROR", n, ""},
      {"N finds no further match", "Error", y, 2, {}, "N", 2, "Error", y, "\"Error\" not found..."},
      {"N at the last indexed line", "", none, 11, {}, "N", 11, "", none, "\"\" not found..."},
      {"N before any S finds a line with a character", "", none, 2, {}, "N", 4, "", none, ""},
      {"N before any S over empty lines only",
       "",
       none,
       10,
       {},
       "N",
       10,
       "",
       none,
       "\"\" not found..."},
      {"Esc at the prompt empties the text, keeps the case",
       "ERROR",
       n,
       2,
       {testing::kEsc},
       "S",
       2,
       "",
       n,
       "Search for:"},
      {"Enter on an empty field searches nothing",
       "",
       y,
       1,
       {testing::kEnter},
       "S",
       1,
       "",
       y,
       "Search for:"},
      {"an empty prompt, then N", "ERROR", n, 2, {testing::kEsc}, "SN", 4, "", n, ""},
      {"folding leaves bytes above 127",
       "CAF\xc9",
       n,
       6,
       {},
       "N",
       6,
       "CAF\xc9",
       n,
       "\"CAF╔\" not found..."},
      {"folding still matches the same byte", "CAF\xc9", n, 1, {}, "N", 6, "CAF\xc9", n, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState& state = view(kFixture);
    state.search_text = c.text;
    state.case_answer = c.case_answer;
    state.top_line = c.top_line;
    // A column other than the first shows whether a search moves the view sideways, which it must
    // not.
    state.column = 3;
    const double start = fake.backend.now;
    for (const Key key : c.keys) fake.backend.push_key(key);
    fake.backend.push_key(Key('z'));  // pressed meanwhile: left for the display
    for (const char operation : c.operations) {
      if (operation == 'S') search_prompt(state);
      if (operation == 'N') search_next(state);
    }
    EXPECT_EQ(state.top_line, c.found_top);
    EXPECT_EQ(state.search_text, c.found_text);
    EXPECT_EQ(state.case_answer, c.found_case);
    EXPECT_EQ(state.column, 3);
    // Getting 'z' here shows that the screens read exactly the queued answers: an answer left over
    // would come out first, and one read too many, say during the pause after a failed search,
    // would have taken the 'z'.
    EXPECT_EQ(console::read_key(), Key('z'));
    if (!c.row_one.empty()) {
      EXPECT_EQ(row(1), c.row_one);
      // Both ends of the row are checked, so the colour must run to column 80 and not stop where
      // the text does.
      EXPECT_EQ((fake.screen().cell(1, 1).colour), (Colour{15, false, 5}));
      EXPECT_EQ((fake.screen().cell(1, 80).colour), (Colour{15, false, 5}));
    }
    // A failed search holds its message for 1.5 on the fake clock; a hit or an empty prompt takes
    // no time. The expected row decides which applies, so a case that ends in the message must
    // give its row_one.
    const bool not_found = c.row_one.ends_with("not found...");
    EXPECT_DOUBLE_EQ(fake.backend.now - start, not_found ? 1.5 : 0.0);
  }
}

TEST_F(SearchScreenTest, AFileWithoutLinesFindsNothing) {
  ViewState& state = view("");
  for (const Key key : answer("x", Key('Y'))) fake.backend.push_key(key);
  search_prompt(state);
  EXPECT_EQ(state.top_line, 1);
  EXPECT_EQ(row(1), "\"x\" not found...");
}

TEST_F(SearchScreenTest, NoDataAtAnIndexedLineEndsTheSearchSilently) {
  ViewState& state = view(kFixture);
  std::filesystem::resize_file(path(), 5);
  state.search_text = "last";
  state.case_answer = Key('Y');
  search_next(state);
  EXPECT_EQ(state.top_line, 1);
  EXPECT_EQ(row(1).substr(0, 14), "Searching Line");
  EXPECT_EQ(fake.backend.now, 0.0);
}

// Lines written since the load are searched by S and by N, and the
// numbering goes on; an empty file that gets lines finds them too.
TEST_F(SearchScreenTest, LinesWrittenSinceTheLoadAreSearched) {
  struct Case {
    std::string_view name;
    std::string_view before;
    bool prompt;  // S, else N
    // Three lines are added and the last one holds the hit: 11 + 3 = 14, or 0 + 3 = 3 for the
    // empty file. The line count must come to the same number.
    std::int64_t found_top;
  };
  const Case cases[] = {
      {"S", kFixture, true, 14},
      {"N", kFixture, false, 14},
      {"S in a file that was empty", "", true, 3},
      {"N from the last line", kFixture, false, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewState& state = view(c.before);
    if (c.name == "N from the last line") state.top_line = 11;
    {
      // The inner block closes the stream, which flushes the lines to the file before the search
      // looks for them.
      std::ofstream grow(path(), std::ios::binary | std::ios::app);
      grow << "new 1\r\nnew 2\r\nappended needle\r\n";
    }
    state.search_text = "needle";
    state.case_answer = Key('Y');
    if (c.prompt) {
      for (const Key key : answer("", Key('Y'))) fake.backend.push_key(key);
      search_prompt(state);
    } else {
      search_next(state);
    }
    EXPECT_EQ(state.top_line, c.found_top);
    EXPECT_EQ(state.index.line_count(), c.found_top);
  }
}

}  // namespace
}  // namespace blv::viewer
