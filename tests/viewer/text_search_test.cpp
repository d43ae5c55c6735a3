// The search against the line-by-line rule it must reproduce: each line from
// the first one read at its indexed position by the plain reference reading,
// upper-cased (a to z only) when case is ignored, tested for the text.

#include "viewer/text_search.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_files.hpp"
#include "viewer/line_index.hpp"
#include "viewer/search_tuning.hpp"

namespace blv::viewer {
namespace {

// Takes the line starts from the index but the bytes from the file as it is now, so a file changed
// after indexing is judged by what stands at the old positions. With fold the line is upper-cased
// and the text is not: the caller passes capitals, and a text with a small letter from a to z
// matches nothing.
SearchResult reference_search(const testing::ScratchText& file, const LineIndex& index,
                              std::int64_t from, std::string_view text, bool fold) {
  const std::string bytes = file.bytes();
  for (std::int64_t line = from; line <= index.line_count(); ++line) {
    const std::vector<testing::ReferenceLine> read =
        testing::reference_lines(bytes, index.line_start(line, file), 1);
    // Nothing to read at an indexed start ends the whole search, even if later lines could still
    // be read. The line number is 0 for the outcomes other than a hit.
    if (read.empty()) return {SearchOutcome::kNoData, 0};
    std::string line_text = read.front().text;
    if (fold) {
      for (char& c : line_text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
    }
    // An empty text needs its own rule, since find would report it in the first line examined;
    // here it matches the first line that has a character.
    if (text.empty() ? !line_text.empty() : line_text.find(text) != std::string::npos) {
      return {SearchOutcome::kFound, line};
    }
  }
  return {SearchOutcome::kNotFound, 0};
}

// Results are compared as words, so a failed check prints the outcome and line. The line number is
// left out where there is no hit and so does not take part in the comparison.
std::string describe(SearchResult r) {
  switch (r.outcome) {
    case SearchOutcome::kFound:
      return "found on line " + std::to_string(r.line);
    case SearchOutcome::kNotFound:
      return "not found";
    case SearchOutcome::kNoData:
      return "no data";
  }
  return "?";
}

const auto kNoProgress = [](std::int64_t) {};
// Blocks of 64 and 100 bytes cut even short lines, and at different places; 4096 holds many lines
// in one block. One, two and three threads must agree on the first hit, and the last entry runs
// with the default tuning.
const SearchTuning kTunings[] = {{.threads = 1, .block_size = 64},
                                 {.threads = 3, .block_size = 100},
                                 {.threads = 2, .block_size = 4096},
                                 {}};

class TextSearchTest : public testing::ScratchFiles {
 protected:
  // The search equals the rule for each tuning.
  static void expect_as_reference(const testing::ScratchText& file, const LineIndex& index,
                                  std::int64_t from, std::string_view text, bool fold) {
    const std::string expected = describe(reference_search(file, index, from, text, fold));
    for (const SearchTuning& tuning : kTunings) {
      // A failed ASSERT_EQ leaves only this helper, at the first tuning that differs; the calling
      // test goes on with its next text.
      ASSERT_EQ(describe(find_text_tuned(file, index, from, text, fold, kNoProgress, tuning)),
                expected)
          << "text \"" << text << "\" from line " << from << (fold ? ", any case" : "")
          << ", blocks of " << tuning.block_size;
    }
  }
};

TEST_F(TextSearchTest, TheMatchingRule) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::int64_t from;
    std::string_view text;
    bool fold;
    std::string expected;
  };
  // Texts with zeros give their length, because a string_view made from a bare literal stops at
  // the first zero: "xy\nab\0\0c\n" is 9 bytes. The literal with the 26 is split so that the
  // letters after \x1a are not read as more hex digits.
  const Case cases[] = {
      {"the first line examined", "abc\r\nabc\r\n", 1, "abc", false, "found on line 1"},
      {"lines above the start are not examined", "abc\r\nx\r\nabc\r\n", 2, "abc", false,
       "found on line 3"},
      {"case matters", "ABC\nabc\n", 1, "abc", false, "found on line 2"},
      {"case folded", "xx\naBc\n", 1, "ABC", true, "found on line 2"},
      {"bytes above 127 are not folded", "\xe9t\xe9\n\xc9T\xc9\n", 1, "\xc9T\xc9", true,
       "found on line 2"},
      {"not across LF", "ab\ncd\n", 1, "bc", false, "not found"},
      {"not across CR LF", "ab\r\ncd", 1, "bc", false, "not found"},
      {"not across CR", "ab\rcd", 1, "bc", false, "not found"},
      {"zeros are dropped", std::string_view("xy\nab\0\0c\n", 9), 1, "abc", false,
       "found on line 2"},
      {"a zero is no character", std::string_view("\r\n\0\0\r\nx\n", 8), 1, "", false,
       "found on line 3"},
      {"the empty text in empty lines", "\r\n\n\r", 1, "", false, "not found"},
      {"past the last line", "abc\n", 2, "abc", false, "not found"},
      {"a 26 ends the data",
       "ab\n\x1a"
       "abc\n",
       1, "abc", false, "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(c.bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    // The reference is first held against the answer written by hand, so that a mistake in it
    // cannot pass unnoticed by agreeing with the search.
    ASSERT_EQ(describe(reference_search(*file, index, c.from, c.text, c.fold)), c.expected);
    expect_as_reference(*file, index, c.from, c.text, c.fold);
  }
}

TEST_F(TextSearchTest, GeneratedFilesAgainstTheRule) {
  struct Case {
    std::string_view name;
    std::vector<std::string> ends;
    std::string_view alphabet;
  };
  const Case cases[] = {
      {"CR LF", {"\r\n"}, "abAB"},
      {"LF only", {"\n"}, "abAB"},
      {"CR only", {"\r"}, "abAB"},
      {"mixed, with zeros and high bytes",
       {"\r\n", "\n", "\r"},
       std::string_view("abA\0\xe1\xc1", 6)},
      {"mostly zeros", {"\n", "\r"}, std::string_view("a\0\0\0\0\0\0b", 8)},
  };
  // The fixed seed gives the same files and texts on each run with the same standard library, so a
  // failure can be repeated.
  std::mt19937 random(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::random_lines(random, 300, c.alphabet, c.ends, 30);
    const auto file = open(bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    // The upper bound comes from the index and not from the 300 pieces generated: a piece ended by
    // CR followed by an empty one ended by LF forms a single CR LF, which makes one line fewer.
    std::uniform_int_distribution<std::int64_t> from(1, index.line_count());
    std::uniform_int_distribution<int> length(0, 5);
    std::uniform_int_distribution<std::size_t> pick(0, c.alphabet.size() - 1);
    for (int k = 0; k < 40; ++k) {
      std::string text;
      for (int n = length(random); n > 0; --n) {
        const char ch = c.alphabet[pick(random)];
        // Zeros are no part of a line's text, so a search text with one could not match. Leaving
        // them out shortens the text, at times to nothing, which also exercises the rule for the
        // empty text.
        if (ch != '\0') text.push_back(ch);
      }
      expect_as_reference(*file, index, from(random), text, k % 2 == 1);
    }
  }
}

TEST_F(TextSearchTest, HitsAcrossBlockBoundaries) {
  // The text starts at every offset around a boundary of 64-byte blocks.
  for (std::size_t before = 56; before < 72; ++before) {
    SCOPED_TRACE(before);
    // Counted from the file's start, the boundary is at byte 64. With 58 dots the needle fills
    // bytes 58 to 63 and ends right before it, with 59 to 63 dots it is split, and with 64 it
    // opens the second block. The 80 dots behind it carry the line into a third block.
    const std::string bytes = std::string(before, '.') + "needle" + std::string(80, '.') + "\n";
    const auto file = open(bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    expect_as_reference(*file, index, 1, "needle", false);
    expect_as_reference(*file, index, 1, "NEEDLE", true);
  }
}

TEST_F(TextSearchTest, ALongLineWithoutALineEnd) {
  std::string bytes = "first\n" + std::string(3 << 20, 'x');
  // Six bytes replace six, so the size stays the same; the hit begins ten bytes before the end and
  // four x follow it. With blocks of 64 KiB it lies some 48 blocks after the start of its line.
  bytes.replace(bytes.size() - 10, 6, "target");
  const auto file = open(bytes);
  const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
  for (const SearchTuning& tuning :
       {SearchTuning{.threads = 4, .block_size = 64 * 1024}, SearchTuning{}}) {
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "target", false, kNoProgress, tuning)),
              "found on line 2");
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "TARGET", true, kNoProgress, tuning)),
              "found on line 2");
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "absent", false, kNoProgress, tuning)),
              "not found");
  }
}

// Zeros are not part of a line's text, so a hit may run across a run of them
// that spans many blocks; such a run must cost the search one pass, not one
// pass for every block in it.
TEST_F(TextSearchTest, HitsAcrossLongRunsOfZeros) {
  // At 64 bytes a block, the run covers 4800 blocks without adding a single character to a line.
  const std::string zeros(300 * 1024, '\0');
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"a hit split by the run", "lead\nne" + zeros + "edle\n", "needle"},
      {"a line end after the run stops the hit", "lead\nne" + zeros + "\nedle\n", "needle"},
      {"a run before the hit", "lead\n" + zeros + "needle\n", "needle"},
      {"the run at the end of the file", "lead\nneedle" + zeros, "needle"},
      {"nothing but the run after the first line", "lead\n" + zeros, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(c.bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    expect_as_reference(*file, index, 1, c.text, false);
    // The text keeps its small letters while the lines are upper-cased, so no case has a hit here
    // and the search has to get past the run to the end.
    expect_as_reference(*file, index, 1, c.text, true);
  }
}

TEST_F(TextSearchTest, AFileChangedAfterIndexing) {
  std::string bytes;
  for (int k = 1; k <= 400; ++k) bytes += "entry " + std::to_string(k) + "\r\n";
  struct Case {
    std::string_view name;
    std::uintmax_t size;  // the file cut to this size
    std::size_t sub_at;   // else: a 26 written here
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {"cut: a line before the cut matches", 3000, 0, "entry 12", "found on line 12"},
      {"cut: no data at a line", 3000, 0, "entry 399", "no data"},
      {"cut inside a line", 3003, 0, "absent", "no data"},
      {"cut before the last line's end", bytes.size() - 1, 0, "absent", "not found"},
      {"a 26 in a line", 0, 2000, "absent", "not found"},
      {"a 26 at a line's start", 0, bytes.find("entry 200\r"), "entry 300", "no data"},
      {"a 26 ends its line's text only", 0, bytes.find("entry 200\r") + 2, "entry 201",
       "found on line 201"},
      {"a 26 cuts a hit", 0, bytes.find("entry 200\r") + 7, "entry 200", "not found"},
      {"a 26 in the first line", 0, 3, "entry 2", "found on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = bytes;
    const auto file = open(bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    // A size of 0 selects the change by a 26, so no case can cut the file to nothing this way.
    if (c.size > 0) {
      truncate(c.size);
    } else {
      changed[c.sub_at] = '\x1a';
      // The same file is truncated and refilled, not replaced by a new one, so the source opened
      // before the change reads the new bytes through the old index.
      write(changed);
    }
    ASSERT_EQ(describe(reference_search(*file, index, 1, c.text, false)), c.expected);
    expect_as_reference(*file, index, 1, c.text, false);
    expect_as_reference(*file, index, 5, "entry 1", false);
  }
}

// The search ends at the indexed end: what a log's last line (written
// without a line end) has gained since it was indexed is not searched, as
// after a catch-up that was stopped part way through a long line.
TEST_F(TextSearchTest, NothingPastTheIndexedEndIsSearched) {
  const std::string bytes = "one\ntwo\nthree and";
  const auto file = open(bytes);
  LineIndex index = build_index(*file, [](std::int64_t) { return true; });
  {
    std::ofstream grow(path(), std::ios::binary | std::ios::app);
    grow << std::string(300'000, 'x') << " a needle\nfour needle\n";
  }
  for (const SearchTuning& tuning : kTunings) {
    SCOPED_TRACE(tuning.block_size);
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "three and", false, kNoProgress, tuning)),
              "found on line 3");
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "needle", false, kNoProgress, tuning)),
              "not found");
    // This text straddles the indexed end: "and" was there when the index was built, the x came
    // later.
    EXPECT_EQ(describe(find_text_tuned(*file, index, 1, "andx", false, kNoProgress, tuning)),
              "not found");
  }
  // A catch-up stopped before the long line's end keeps the three lines and
  // the end where it was.
  EXPECT_FALSE(index.extend(*file, [](std::int64_t) { return false; }, {.block_size = 4096}));
  ASSERT_EQ(index.line_count(), 3);
  EXPECT_EQ(describe(find_text(*file, index, 1, "needle", false, kNoProgress)), "not found");
}

// Bytes rewritten in place after the load: 26s dropped anywhere (in short
// lines, in lines longer than a block, at line starts) and the file cut,
// searched block by block, must still give what the lines read one by one
// give.
TEST_F(TextSearchTest, FilesRewrittenInPlaceAgainstTheRule) {
  std::mt19937 random(314);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string bytes =
        testing::random_lines(random, 200, std::string_view("abc\0", 4), {"\r\n", "\n", "\r"}, 20);
    // The generated text closes with a line end, so this offset is the start of the long line.
    // That line has 300 to 740 characters, several blocks at the two smallest sizes.
    const std::size_t long_line = bytes.size();
    bytes += std::string(static_cast<std::size_t>(300 + round * 40), 'b') + "\n";
    bytes += testing::random_lines(random, 100, "abc", {"\n"}, 12);
    const auto file = open(bytes);
    const LineIndex index = build_index(*file, [](std::int64_t) { return true; });
    std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
    for (int k = round % 4; k > 0; --k) bytes[where(random)] = '\x1a';
    // In the line longer than a block: the blocks after it start in a line
    // whose text has ended.
    const bool cut_long_line = round % 2 == 0;
    // One to three b's are left before the 26, so "bbbb" must not be found in this line although
    // hundreds of b's still follow in the file.
    if (cut_long_line) bytes[long_line + 1 + static_cast<std::size_t>(round % 3)] = '\x1a';
    // The index was built before this, so its starts may now point past the end or behind a 26. A
    // third of the rounds also cut the file at a random length.
    write(round % 3 == 2 ? bytes.substr(0, where(random)) : bytes);
    std::uniform_int_distribution<std::int64_t> from(1, index.line_count());
    std::uniform_int_distribution<int> length(0, 4);
    for (int k = 0; k < 30; ++k) {
      std::string text;
      // The index into "abcb" stays within 0 to 3, and neighbouring letters differ: k = 2 with
      // three letters gives "bcb".
      for (int n = length(random); n > 0; --n) text.push_back("abcb"[k % 3 + n % 2]);
      expect_as_reference(*file, index, from(random), text, k % 2 == 1);
    }
    // The offset counts from 0 and line_at takes positions from 1, hence the + 1. The searches
    // below start on the long line and on the one before it, so its blocks are searched whatever
    // the random starts were.
    const std::int64_t long_line_number =
        index.line_at(static_cast<std::int64_t>(long_line) + 1, *file);
    expect_as_reference(*file, index, long_line_number, "bbbb", false);
    expect_as_reference(*file, index, long_line_number - 1, "BBBB", true);
  }
}

}  // namespace
}  // namespace blv::viewer
