// The display's line reader against sequential reading of the same lines:
// windows at any column, lines far longer than a window, and reading on past
// the lines that a stopped load indexed.

#include "viewer/line_cursor.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scratch_files.hpp"
#include "viewer/line_index.hpp"

namespace blv::viewer {
namespace {

class LineCursorTest : public testing::ScratchFiles {
 protected:
  // From line on to the end of the data, every window equals the line as the
  // plain reference reading gives it, cut to the window.
  static void expect_windows(const testing::ScratchText& file, const LineIndex& index,
                             std::int64_t line, std::int64_t column, std::size_t width,
                             ZeroRuns* zero_runs = nullptr) {
    LineCursor cursor(file, index, line, zero_runs);
    int rows = 0;
    for (const testing::ReferenceLine& reference :
         testing::reference_lines(file.bytes(), index.line_start(line, file))) {
      const std::string& text = reference.text;
      ASSERT_FALSE(cursor.at_end()) << "row " << rows;
      const std::string expected = static_cast<std::size_t>(column - 1) < text.size()
                                       ? text.substr(static_cast<std::size_t>(column - 1), width)
                                       : std::string();
      ASSERT_EQ(cursor.read_window(column, static_cast<std::int64_t>(width)), expected)
          << "row " << rows;
      ++rows;
    }
    EXPECT_TRUE(cursor.at_end());
  }
};

// The line-end rule at each of its edges: where each line starts (through
// the index) and what its text is (through the cursor).
TEST_F(LineCursorTest, LinesAtEveryKindOfLineEnd) {
  using namespace std::string_literals;
  using Lines = std::vector<std::pair<std::int64_t, std::string>>;
  struct Case {
    std::string_view name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF, LF alone, CR alone", "AB\r\nC\nD\rE"s, {{1, "AB"}, {5, "C"}, {7, "D"}, {9, "E"}}},
      {"character 0 dropped", "A\0B\r"s, {{1, "AB"}}},
      {"empty file", ""s, {}},
      {"26 first",
       "\x1a"
       "ABC\r\n"s,
       {}},
      {"26 ends the file after a line",
       "A\r\n\x1a"
       "B\r\n"s,
       {{1, "A"}}},
      {"26 ends a line",
       "AB\x1a"
       "CD"s,
       {{1, "AB"}}},
      {"empty CR LF lines", "\r\n\r\n"s, {{1, ""}, {3, ""}}},
      {"LF then CR are two ends", "\n\r"s, {{1, ""}, {2, ""}}},
      {"CR then CR LF", "\r\r\nX"s, {{1, ""}, {2, ""}, {4, "X"}}},
      {"a 0 between CR and LF parts them", "A\r\0\nB"s, {{1, "A"}, {3, ""}, {5, "B"}}},
      {"only zeros", "\0\0"s, {{1, ""}}},
      {"last line without an end", "one\r\ntwo"s, {{1, "one"}, {6, "two"}}},
      {"bytes above 127 kept", "\xff\x80\x1b[2J\r\n"s, {{1, "\xff\x80\x1b[2J"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(c.bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    LineCursor cursor(*file, index, 1);
    Lines lines;
    for (std::int64_t line = 1; !cursor.at_end(); ++line) {
      const std::int64_t start = index.line_start(line, *file);
      lines.emplace_back(start, cursor.read_window(1, 80));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(index.line_count(), static_cast<std::int64_t>(c.lines.size()));
  }
}

TEST_F(LineCursorTest, WindowsOfMixedLines) {
  const std::string bytes = std::string("abc\r\n") + std::string("\0d\0e\n", 5) + "\r\n" +
                            std::string(100'000, 'w') + "tail\r\n" + "cr only\rnext\n" +
                            std::string(200'000, 'z') + "\n" + "bell\a tab\t ff\f\r\n" + "last";
  const auto file = open(bytes);
  const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
  struct Case {
    std::string_view name;
    std::int64_t column;
    std::size_t width;
  };
  const Case cases[] = {
      {"column 1", 1, 80},   {"column 2 skips a character, not a zero", 2, 80},
      {"column 80", 80, 80}, {"narrow", 3, 1},
      {"nothing", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int64_t line = 1; line <= index.line_count(); ++line) {
      SCOPED_TRACE(line);
      expect_windows(*file, index, line, c.column, c.width);
    }
  }
}

// Character 0 is no part of a line's text, so a window lies behind any run of
// zeros; the runs a redraw met are remembered, and the next redraw must still
// give the same windows, also when the run ends the file's last line.
TEST_F(LineCursorTest, WindowsBehindLongRunsOfZeros) {
  const std::string zeros(128 << 10, '\0');
  const std::string bytes = "first\n" + zeros + "after the run\n" + "a" + zeros + "b" + zeros +
                            "c\r\n" + "short\n" + "tail" + zeros;
  const auto file = open(bytes);
  const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
  ZeroRuns zero_runs;
  for (const std::int64_t column : {1, 2, 3}) {
    SCOPED_TRACE(column);
    expect_windows(*file, index, 1, column, 80);
    expect_windows(*file, index, 1, column, 80, &zero_runs);
    expect_windows(*file, index, 2, column, 80, &zero_runs);
  }
}

TEST_F(LineCursorTest, GeneratedLinesWithLongOnesAmongThem) {
  std::mt19937 random(5);
  std::string bytes;
  for (int k = 0; k < 5; ++k) {
    bytes +=
        testing::random_lines(random, 40, std::string_view("ab\0 ", 4), {"\r\n", "\n", "\r"}, 150);
    bytes += std::string(static_cast<std::size_t>(20'000 + k * 30'000), 'q') + "\r";
  }
  const auto file = open(bytes);
  const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
  for (std::int64_t line = 1; line <= index.line_count(); line += 3) {
    SCOPED_TRACE(line);
    expect_windows(*file, index, line, 1, 80);
  }
}

TEST_F(LineCursorTest, ReadsOnPastTheIndexedLines) {
  std::string bytes;
  for (int k = 1; k <= 3000; ++k) {
    bytes += "line " + std::to_string(k) + (k % 3 == 0 ? "\r" : "\r\n");
    if (k % 500 == 0) bytes += std::string(30'000, 'x') + "\n";
  }
  const auto file = open(bytes);
  const LineIndex index =
      build_index(*file, [](std::int64_t) { return false; }, {.threads = 1, .block_size = 4096});
  ASSERT_FALSE(index.complete());
  ASSERT_GE(index.line_count(), 1);
  expect_windows(*file, index, index.line_count(), 1, 80);
  expect_windows(*file, index, index.line_count(), 6, 3);
}

TEST_F(LineCursorTest, TheEndOfTheData) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::vector<std::string> windows;
  };
  const Case cases[] = {
      {"a 26 ends the last line",
       "ab\ncd\x1a"
       "ef\n",
       {"ab", "cd"}},
      {"a final line end adds no line", "ab\r\n", {"ab"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(c.bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    LineCursor cursor(*file, index, 1);
    for (const std::string& window : c.windows) {
      ASSERT_FALSE(cursor.at_end());
      EXPECT_EQ(cursor.read_window(1, 80), window);
    }
    EXPECT_TRUE(cursor.at_end());
  }
}

// A row reads at most a few MiB of its line, so no redraw waits behind a run
// of zeros however long: what lies behind a longer run is not shown. Where
// the index knows the next line the rows below go on; past the indexed
// lines they are blank.
TEST_F(LineCursorTest, ARowReadsABoundedPartOfItsLine) {
  const std::string zeros(std::size_t{9} << 20, '\0');
  const std::string bytes = "first\n" + ("ab" + zeros + "hidden\n") + "after\n" + zeros + "x\n";
  const auto file = open(bytes);
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "past the indexed lines" : "indexed");
    const LineIndex index = build_index(*file, [&](std::int64_t) { return !stopped; },
                                        {.threads = 1, .block_size = 4096});
    ASSERT_EQ(index.line_count(), stopped ? 1 : 4);
    ZeroRuns zero_runs;
    for (int redraw = 0; redraw < 2; ++redraw) {  // the same with the runs remembered
      LineCursor cursor(*file, index, 1, &zero_runs);
      EXPECT_EQ(cursor.read_window(1, 80), "first");
      EXPECT_EQ(cursor.read_window(1, 80), "ab");
      if (stopped) {
        EXPECT_TRUE(cursor.at_end());
        continue;
      }
      EXPECT_EQ(cursor.read_window(1, 80), "after");
      EXPECT_EQ(cursor.read_window(1, 80), "");
      EXPECT_TRUE(cursor.at_end());
    }
  }
}

}  // namespace
}  // namespace blv::viewer
