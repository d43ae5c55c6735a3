// The loading box: its golden picture, the percentage and bar figures, Esc
// stopping the indexing (and what the display and the search then do with
// the lines kept), and the whole course of viewing one file.

#include "viewer/loading.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "view_screens_fixture.hpp"
#include "viewer/display.hpp"
#include "viewer/search_screen.hpp"
#include "viewer/viewer.hpp"

namespace blv::viewer {
namespace {

using console::Colour;

// A text that has an Esc pressed once a read reaches a given offset (the
// load reads on the calling thread, so the key comes between two reads).
class EscAtOffset final : public ByteSource {
 public:
  EscAtOffset(const ByteSource& text, std::int64_t offset, testing::FakeBackend& backend)
      : text_(text), offset_(offset), backend_(backend) {}
  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override {
    if (!pressed_ && offset + static_cast<std::int64_t>(buffer.size()) > offset_) {
      pressed_ = true;
      backend_.push_key(testing::kEsc);
    }
    return text_.read_at(offset, buffer);
  }
  [[nodiscard]] std::int64_t length() const override { return text_.length(); }

 private:
  const ByteSource& text_;
  std::int64_t offset_;
  testing::FakeBackend& backend_;
  mutable bool pressed_ = false;
};

class LoadingTest : public testing::ViewScreensTest {
 protected:
  // Rows first to last, trailing blanks dropped, each ended by a new line.
  std::string rows(int first, int last) {
    std::string text;
    for (int r = first; r <= last; ++r) text += row(r) + "\n";
    return text;
  }
  Colour colour_at(int r, int c) { return fake.screen().cell(r, c).colour; }
  // The character codes of count cells of row r from column first.
  std::string cells(int r, int first, std::size_t count) {
    std::string text;
    for (int c = first; c < first + static_cast<int>(count); ++c) {
      text += static_cast<char>(fake.screen().cell(r, c).ch);
    }
    return text;
  }

  // Keys that come once the loading box has stood its quarter second, so that
  // the loading does not read them.
  void push_after_loading(const std::vector<console::Key>& keys) {
    for (const console::Key key : keys) fake.backend.push_key(key, fake.backend.now + 0.25);
  }

  // Opens a file of n numbered lines, the last of them holding "needle".
  const ByteSource& open_long_file(int n) {
    std::string text;
    for (int k = 1; k < n; ++k) text += "Line " + std::to_string(k) + " of a long file\r\n";
    text += "the needle is at the end\r\n";
    console::open_text(write_file(text));
    return opened();
  }
};

TEST_F(LoadingTest, PercentageAndBarFigures) {
  struct Case {
    std::string_view name;
    std::int64_t bytes;
    std::int64_t length;
    int percent;
    int blocks;
  };
  const Case cases[] = {
      {"1 per cent, no block", 10, 1000, 1, 0},
      {"3 per cent", 30, 1000, 3, 2},
      {"5 per cent", 50, 1000, 5, 2},
      {"7 per cent", 70, 1000, 7, 4},
      {"99 per cent", 990, 1000, 99, 50},
      {"all of it", 1000, 1000, 100, 50},
      {"5.1 rounds down", 51, 1000, 5, 2},
      {"2.5 goes to the even 2", 25, 1000, 2, 1},
      {"3.5 goes to the even 4", 35, 1000, 4, 2},
      {"a file that shrank", 1500, 1000, 100, 50},
      {"nothing yet", 0, 1000, 0, 0},
      {"a large file", 5'000'000'000, 10'000'000'000, 50, 25},
      // A 13-byte file of a 5-character line and a 6-character one, CR LF:
      // the next line after the first is at 8, and past the last at 14.
      {"13 bytes, after the first line", 8, 13, 62, 31},
      {"13 bytes, after a 4-character first line", 7, 13, 54, 27},
      {"13 bytes, past the last line", 14, 13, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_read(c.bytes, c.length), c.percent);
    EXPECT_EQ(bar_length(c.percent), c.blocks);
  }
}

TEST_F(LoadingTest, LoadingBoxOfAFullyReadFile) {
  console::open_text(write_file(testing::numbered_lines(5)));
  const LineIndex index = load_index(opened(), "VIEW.LOG");
  EXPECT_EQ(index.line_count(), 5);
  EXPECT_EQ(rows(9, 19), R"(
            ╒════════════════════════════════════════════════════╕
            │                                                    │░
            │                Reading File VIEW.LOG               │░
            │                                                    │░
            │                         100%                       │░
            │ ██████████████████████████████████████████████████ │░
            │                                                    │░
            ╘════════════════════════════════════════════════════╛░
             ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░

)");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ((colour_at(10, 13)), (Colour{11, false, 1}));
  EXPECT_EQ((colour_at(11, 40)), (Colour{11, false, 1}));
  EXPECT_EQ((colour_at(12, 30)), (Colour{15, false, 1}));
  EXPECT_EQ((colour_at(14, 39)), (Colour{15, false, 1}));
  EXPECT_EQ((colour_at(15, 15)), (Colour{11, false, 0}));
  EXPECT_EQ((colour_at(15, 64)), (Colour{11, false, 0}));
  EXPECT_EQ((colour_at(15, 14)), (Colour{11, false, 1}));
  EXPECT_EQ((colour_at(18, 67)), (Colour{8, false, 0}));
}

TEST_F(LoadingTest, AnEmptyFileLeavesTheTrackBlack) {
  console::open_text(write_file(""));
  const LineIndex index = load_index(opened(), "VIEW.LOG");
  EXPECT_EQ(index.line_count(), 0);
  EXPECT_EQ(row(14), "            │                                                    │░");
  EXPECT_EQ(row(15), "            │                                                    │░");
  EXPECT_EQ((colour_at(15, 15)), (Colour{15, false, 0}));
  EXPECT_EQ((colour_at(15, 64)), (Colour{15, false, 0}));
  EXPECT_EQ((colour_at(15, 65)), (Colour{11, false, 1}));
}

// The name stays inside the frame (columns 14 to 65): a long one loses its
// start, so that the end, which tells rotated logs apart, is still shown.
TEST_F(LoadingTest, TheNameStaysInsideTheFrameWithItsEndShown) {
  const std::string frame = "            │";
  struct Case {
    std::string_view name;
    std::string file_name;
    std::string row_12;
  };
  const std::string longest(39, 'N');  // "Reading File " and 39 fill the 52 columns
  const Case cases[] = {
      {"fits exactly", longest, frame + "Reading File " + longest + "│░"},
      {"one too many", "X" + longest, frame + "Reading File ..." + longest.substr(3) + "│░"},
      {"a rotated log's name", "/VAR/LOG/JOURNAL/REMOTE/HOST-WITH-A-LONG-NAME.EXAMPLE.LOG.2.GZ",
       frame + "Reading File ...ST-WITH-A-LONG-NAME.EXAMPLE.LOG.2.GZ│░"},
  };
  console::open_text(write_file("x\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineIndex index = load_index(opened(), c.file_name);
    EXPECT_EQ(row(12), c.row_12);
    EXPECT_EQ((colour_at(12, 13)), (Colour{11, false, 1}));
    EXPECT_EQ((colour_at(12, 66)), (Colour{11, false, 1}));
    EXPECT_EQ((colour_at(12, 67)), (Colour{8, false, 0}));
  }
}

// Read as UTF-8 the name is measured in cells and cut between characters.
TEST_F(LoadingTest, AUtf8NameIsMeasuredInCells) {
  const std::string frame = "            │";
  std::string wide;
  for (int i = 0; i < 19; ++i) wide += "\xE6\x97\xA5";  // 38 cells
  struct Case {
    std::string_view name;
    std::string file_name;
    std::string row_12;
  };
  const Case cases[] = {
      {"fits exactly", wide + "N", frame + "Reading File " + wide + "N│░"},
      {"one cell too many, cut before a wide character", "X" + wide + "N",
       frame + " Reading File ..." + wide.substr(6) + "N│░"},
      // Centred by its 23 cells, not its 24 bytes.
      {"two bytes, one cell", "M\xC3\x9CLLER.LOG",
       frame + std::string(15, ' ') + "Reading File M\xC3\x9CLLER.LOG"},
  };
  console::open_text(write_file("x\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineIndex index = load_index(opened(), c.file_name, {}, console::Reading::kUtf8);
    EXPECT_EQ(row(12).substr(0, c.row_12.size()), c.row_12);
  }
}

// A file that ends before its first line (26 as its first byte) never runs the
// loading loop, so no percentage is shown, however much follows the 26.
TEST_F(LoadingTest, AFileThatEndsAtItsFirstByteShowsNoPercentage) {
  console::open_text(write_file("\x1a" + testing::numbered_lines(50'000)));
  const LineIndex index = load_index(opened(), "VIEW.LOG", {.threads = 1, .block_size = 64 * 1024});
  EXPECT_EQ(index.line_count(), 0);
  EXPECT_EQ(row(14), "            │                                                    │░");
  EXPECT_EQ(row(15), "            │                                                    │░");
}

TEST_F(LoadingTest, KeysOtherThanEscAreDroppedWhileLoading) {
  console::open_text(write_file(testing::numbered_lines(100)));
  fake.backend.push_keys({console::Key('x'), console::keys::kDown, console::Key('S')});
  const LineIndex index = load_index(opened(), "VIEW.LOG");
  EXPECT_TRUE(index.complete());
  EXPECT_EQ(index.line_count(), 100);
  EXPECT_EQ(fake.backend.keys_left(), 0U);
  EXPECT_EQ(console::read_key(), console::Key());
}

// An Esc already waiting when the load starts (typed with the Enter that
// chose the file) keeps the first line alone, whatever the file's size.
TEST_F(LoadingTest, AnEscTypedAtOnceKeepsOneLine) {
  for (const int lines : {1, 30, 40'000}) {
    SCOPED_TRACE(lines);
    console::close_text();
    const ByteSource& file = open_long_file(lines);
    fake.backend.push_keys({console::Key('x'), testing::kEsc});
    LineIndex index = load_index(file, "VIEW.LOG", {.block_size = 64 * 1024});
    EXPECT_EQ(index.line_count(), 1);
    EXPECT_EQ(index.complete(), lines == 1);
    // "Line 1 of a long file" and CR LF; a file of one line holds the needle's.
    const std::int64_t first_line = lines == 1 ? 26 : 23;
    EXPECT_EQ(index.end_position(), first_line + 1);
    const std::string shown =
        " " + std::to_string(percent_read(first_line + 1, file.length())) + "%";
    EXPECT_EQ(cells(14, 40 - static_cast<int>(shown.size()) / 2, shown.size()), shown);
    ViewState& state = view_with(std::move(index));
    fake.backend.push_key(console::keys::kEnd);
    handle_key(state);
    EXPECT_EQ(state.top_line, 1);
  }
}

// An Esc during the load keeps the lines the box's figure had reached when
// it came, within a block, and the box ends on their share of the file.
TEST_F(LoadingTest, EscKeepsTheLinesReadSoFar) {
  constexpr int kLines = 40'000;
  constexpr std::int64_t kBlock = 64 * 1024;
  constexpr std::int64_t kEscAt = 5 * kBlock + 1000;
  const EscAtOffset file(open_long_file(kLines), kEscAt, fake.backend);
  LineIndex index = load_index(file, "BIG.LOG", {.threads = 1, .block_size = kBlock});
  EXPECT_FALSE(index.complete());
  const std::int64_t kept = index.line_count();
  EXPECT_LE(std::abs(index.end_position() - 1 - kEscAt), kBlock);
  ASSERT_LT(kept + 30, kLines);
  // The box ends showing the share of the file that the kept lines cover.
  const int percent = percent_read(index.end_position(), file.length());
  EXPECT_LT(percent, 100);
  const std::string shown = " " + std::to_string(percent) + "%";
  EXPECT_EQ(cells(14, 40 - static_cast<int>(shown.size()) / 2, shown.size()), shown);
  int blocks = 0;
  while (blocks < 50 && fake.screen().cell(15, 15 + blocks).ch == 219) ++blocks;
  EXPECT_EQ(blocks, bar_length(percent));

  ViewState& state = view_with(std::move(index));
  fake.backend.push_key(console::keys::kEnd);
  handle_key(state);
  EXPECT_EQ(state.top_line, kept - 23);
  for (int k = 0; k < 23; ++k) {
    fake.backend.push_key(console::keys::kDown);
    handle_key(state);
  }
  EXPECT_EQ(state.top_line, kept);
  fake.backend.push_keys({console::keys::kDown, console::keys::kPageDown});
  handle_key(state);
  EXPECT_EQ(state.top_line, kept - 23);
  EXPECT_EQ(fake.backend.keys_left(), 0U);

  // The rows still read on past the last line kept.
  state.top_line = kept;
  redraw_view(state);
  EXPECT_EQ(row(24), "Line " + std::to_string(kept + 23) + " of a long file");

  // The search looks at the kept lines only.
  state.top_line = 1;
  state.search_text = "needle";
  state.case_answer = console::Key('Y');
  search_next(state);
  EXPECT_EQ(state.top_line, 1);
  EXPECT_EQ(row(1), "\"needle\" not found...");
}

// Files of the kernel's say they are empty: they are read to their end,
// and an endless one up to the bound past its length, or until Esc.
TEST_F(LoadingTest, FilesThatSayTheyAreEmptyAreReadToTheirEnd) {
  console::open_text("/proc/filesystems");
  const LineIndex listed = load_index(opened(), "FILESYSTEMS");
  EXPECT_TRUE(listed.complete());
  EXPECT_GT(listed.line_count(), 3);
  console::close_text();

  console::open_text("/proc/self/pagemap");
  const LineIndex bounded = load_index(opened(), "PAGEMAP", {.past_length = std::int64_t{2} << 20});
  EXPECT_FALSE(bounded.complete());
  EXPECT_LE(bounded.end_position(), (std::int64_t{3} << 20) + 1);

  fake.backend.push_key(testing::kEsc);
  const LineIndex stopped = load_index(opened(), "PAGEMAP");
  EXPECT_FALSE(stopped.complete());
  EXPECT_LE(stopped.end_position(), (std::int64_t{1} << 20) + 1);
  EXPECT_EQ(fake.backend.keys_left(), 0U);
}

TEST_F(LoadingTest, ViewFileRunsFromTheBoxToEsc) {
  const std::string file = write_file(testing::numbered_lines(30));
  push_after_loading({console::keys::kPageDown, testing::kEsc});
  view_file(file, {});
  EXPECT_GE(fake.backend.now, 0.25);  // the finished box stood for a quarter second
  EXPECT_EQ(row(1), "Line 24");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(10), "");  // the box was cleared away
  EXPECT_EQ(row(25).substr(44), "Line: 24  Col: 1");
  EXPECT_EQ(testing::stop_message([] { (void)console::open_file(); }), "Bad file name or number");

  // Each viewing starts afresh: no search text is left from the last one, so
  // N looks for any line with a character in it.
  std::vector<console::Key> keys = testing::typed("SLine 5");
  keys.insert(keys.end(), {testing::kEnter, console::Key('Y'), testing::kEsc});
  push_after_loading(keys);
  view_file(file, {});
  EXPECT_EQ(row(1), "Line 5");
  push_after_loading({console::Key('N'), testing::kEsc});
  view_file(file, {});
  EXPECT_EQ(row(1), "Line 2");
}

TEST_F(LoadingTest, AFileThatCannotBeOpenedIsAnErrorStop) {
  EXPECT_EQ(testing::stop_message([this] {
              view_file((std::filesystem::path(path()).parent_path() / "NOSUCH.LOG").string(), {});
            }),
            "File not found");
  EXPECT_EQ(testing::stop_message([] { (void)console::open_file(); }), "Bad file name or number");
}

}  // namespace
}  // namespace blv::viewer
