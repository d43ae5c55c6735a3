// The line index against a plain byte-by-byte reader: every line start,
// line_at, the end position, across block boundaries and on several threads,
// and a load stopped part way.

#include "viewer/line_index.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_text.hpp"
#include "scratch_files.hpp"

namespace blv::viewer {
namespace {

using testing::reference_line_at;
using testing::reference_starts;

const auto kAlways = [](std::int64_t) { return true; };

// Lines "line 1" to "line count", CR LF.
std::string numbered_text(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) text += "line " + std::to_string(k) + "\r\n";
  return text;
}

class LineIndexTest : public testing::ScratchFiles {
 protected:
  // Checks every line start, the end position and line_at at every byte.
  void expect_matches_reference(std::string_view bytes, IndexOptions options) {
    const auto file = open(bytes);
    const LineIndex index = build_index(*file, kAlways, options);
    const std::vector<std::int64_t> starts = reference_starts(bytes);
    ASSERT_EQ(index.line_count(), static_cast<std::int64_t>(starts.size()));
    EXPECT_TRUE(index.complete());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      ASSERT_EQ(index.line_start(static_cast<std::int64_t>(k) + 1, *file), starts[k])
          << "line " << k + 1;
    }
    const std::size_t data_end = std::min(bytes.find('\x1a'), bytes.size());
    EXPECT_EQ(index.end_position(), static_cast<std::int64_t>(data_end) + 1);
    // Every byte of a small file; a spread of them in a larger one.
    const std::int64_t step = data_end < 2000 ? 1 : 11;
    for (std::int64_t position = 1; position <= static_cast<std::int64_t>(data_end);
         position += step) {
      ASSERT_EQ(index.line_at(position, *file), reference_line_at(starts, position))
          << "position " << position;
    }
    EXPECT_EQ(index.line_at(index.end_position(), *file), index.line_count());
  }
};

TEST_F(LineIndexTest, LineStartsOfSmallFiles) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::vector<std::int64_t> starts;
  };
  const Case cases[] = {
      {"CR LF", "ab\r\n\r\nabcd\r\n", {1, 5, 7}},
      {"LF alone", "ab\n\nabcd\n", {1, 4, 5}},
      {"CR alone", "ab\r\rabcd\r", {1, 4, 5}},
      {"LF CR is two ends", "a\n\rb", {1, 3, 4}},
      {"LF then CR LF", "a\n\r\nb", {1, 3, 5}},
      {"no end on the last line", "ab\r\ncd", {1, 5}},
      {"a line end alone", "\n", {1}},
      {"character 0 keeps true positions", std::string_view("a\0b\nc\0\0\r\nd", 10), {1, 5, 10}},
      {"CR 0 LF is two ends", std::string_view("a\r\0\nb", 5), {1, 3, 5}},
      {"26 ends the data", "a\nb\x1a\nc\nd", {1, 3}},
      {"26 right after a line end",
       "a\r\n\x1a"
       "b",
       {1}},
      {"26 first",
       "\x1a"
       "abc\n",
       {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reference_starts(c.bytes), c.starts);  // the reference reads as intended
    expect_matches_reference(c.bytes, {});
  }
}

TEST_F(LineIndexTest, LineEndsAcrossBlockBoundaries) {
  // CR at the last byte of a 64-byte block and its LF at the first of the next,
  // a CR alone there, and an LF alone.
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR | LF", std::string(63, 'a') + "\r\n" + std::string(70, 'b') + "\r\nc"},
      {"CR | text", std::string(63, 'a') + "\rb" + std::string(64, 'c')},
      {"LF | text", std::string(63, 'a') + "\nb"},
      {"CR | 26", std::string(63, 'a') + "\r\x1a"},
      {"CR at the end", std::string(64, 'a') + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      expect_matches_reference(c.bytes, {.threads = threads, .block_size = 64});
    }
  }
}

TEST_F(LineIndexTest, GeneratedFilesOnAnyBlocksAndThreads) {
  struct Case {
    std::string_view name;
    std::vector<std::string> ends;
    std::string_view alphabet;
    int max_length;
  };
  const Case cases[] = {
      {"CR LF", {"\r\n"}, "abc ", 120},
      {"LF", {"\n"}, "abc ", 120},
      {"CR", {"\r"}, "abc ", 120},
      {"mixed", {"\r\n", "\n", "\r", "\n\r", ""}, "abc", 40},
      {"with character 0", {"\r\n", "\n", "\r"}, std::string_view("ab\0\0", 4), 30},
      {"line ends only", {"\r\n", "\n", "\r"}, "\r\n", 3},
  };
  std::mt19937 random(20240601);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::random_lines(random, 600, c.alphabet, c.ends, c.max_length);
    for (const IndexOptions options :
         {IndexOptions{.threads = 1, .block_size = 64},
          IndexOptions{.threads = 4, .block_size = 192},
          IndexOptions{.threads = 2, .block_size = 4096}, IndexOptions{}}) {
      SCOPED_TRACE(::testing::Message()
                   << options.threads << " threads, blocks of " << options.block_size);
      expect_matches_reference(bytes, options);
    }
  }
}

TEST_F(LineIndexTest, ASubInTheMiddleOfAGeneratedFile) {
  std::mt19937 random(7);
  std::string bytes = testing::random_lines(random, 300, "xyz", {"\r\n", "\n"}, 50);
  bytes.insert(bytes.size() / 2, 1, '\x1a');
  expect_matches_reference(bytes, {.threads = 3, .block_size = 128});
}

TEST_F(LineIndexTest, LongLinesAmongShortOnes) {
  // Lines far longer than the stretch that a lookup scans, and runs of short
  // lines between them, so that lookups start at checkpoints of both kinds.
  std::string bytes;
  for (int k = 0; k < 6; ++k) {
    bytes += std::string(static_cast<std::size_t>(150'000 + k * 40'000), 'L') + "\r\n";
    for (int s = 0; s < 100 + k; ++s) bytes += "short " + std::to_string(s) + "\n";
  }
  const auto file = open(bytes);
  const std::vector<std::int64_t> starts = reference_starts(bytes);
  for (const int threads : {1, 4}) {
    const LineIndex index =
        build_index(*file, kAlways, {.threads = threads, .block_size = 64 * 1024});
    ASSERT_EQ(index.line_count(), static_cast<std::int64_t>(starts.size()));
    for (std::size_t k = 0; k < starts.size(); ++k) {
      ASSERT_EQ(index.line_start(static_cast<std::int64_t>(k) + 1, *file), starts[k]);
    }
    for (std::int64_t position = 1; position < static_cast<std::int64_t>(bytes.size());
         position += 997) {
      ASSERT_EQ(index.line_at(position, *file), reference_line_at(starts, position));
    }
  }
}

// A text decoded as it is read knows its length only as far as the reads have
// come: the index reads on until one comes back short, with any threads and
// blocks, and its progress never passes what was read.
TEST_F(LineIndexTest, ATextWhoseLengthIsNotKnownIsReadToItsEnd) {
  std::mt19937 random(11);
  const std::string bytes =
      testing::random_lines(random, 20'000, "abc\t", {"\n", "\r\n", "\r"}, 90);
  const std::vector<std::int64_t> starts = reference_starts(bytes);
  const IndexOptions cases[] = {{.threads = 1, .block_size = 4096},
                                {.threads = 3, .block_size = 1000},
                                {.threads = 4, .block_size = 64 * 1024},
                                {}};
  for (const IndexOptions& options : cases) {
    SCOPED_TRACE(options.block_size);
    const testing::DecodedText text(bytes);
    std::int64_t last = 0;
    const LineIndex index = build_index(
        text,
        [&](std::int64_t done) {
          EXPECT_GE(done, last);
          EXPECT_LE(done, text.length());
          last = done;
          return true;
        },
        options);
    EXPECT_TRUE(index.complete());
    EXPECT_TRUE(text.length_known());
    EXPECT_EQ(last, static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(index.line_count(), static_cast<std::int64_t>(starts.size()));
    EXPECT_EQ(index.end_position(), static_cast<std::int64_t>(bytes.size()) + 1);
    for (std::size_t k = 0; k < starts.size(); k += 7) {
      ASSERT_EQ(index.line_start(static_cast<std::int64_t>(k) + 1, text), starts[k]);
    }
  }
  // Stopped part way, it keeps the lines before the one in progress.
  const testing::DecodedText text(bytes);
  int calls = 0;
  const LineIndex stopped = build_index(
      text, [&](std::int64_t) { return ++calls < 3; },
      {.threads = 1, .block_size = 4096, .progress_every = std::chrono::microseconds(0)});
  EXPECT_FALSE(stopped.complete());
  ASSERT_GT(stopped.line_count(), 0);
  ASSERT_LT(stopped.line_count(), static_cast<std::int64_t>(starts.size()));
  EXPECT_EQ(stopped.end_position(), starts[static_cast<std::size_t>(stopped.line_count())]);
}

TEST_F(LineIndexTest, MemoryStaysFarBelowOneBytePerLine) {
  std::string bytes;
  for (int k = 0; k < 200'000; ++k) bytes.append(static_cast<std::size_t>(k % 200), 'm') += '\n';
  const auto file = open(bytes);
  const LineIndex index = build_index(*file, kAlways);
  ASSERT_EQ(index.line_count(), 200'000);
  EXPECT_LE(static_cast<double>(index.memory_bytes()) / 200'000.0, 0.1);
}

TEST_F(LineIndexTest, StretchesDoubleWhenTheFileOutgrowsTheBudget) {
  // Some 20 MB: more than four pages of the smallest stretches, so that the
  // counts are added up in place across pages, down to the longest stretches.
  std::mt19937 random(5);
  const std::string bytes =
      testing::random_lines(random, 200'000, "ab ", {"\r\n", "\n", "\r"}, 200);
  const auto file = open(bytes);
  const std::vector<std::int64_t> starts = reference_starts(bytes);
  struct Case {
    std::string_view name;
    IndexOptions options;
  };
  const Case cases[] = {
      {"doubled once, one thread", {.threads = 1, .most_stretches = 4000}},
      {"doubled twice, small blocks",
       {.threads = 3, .block_size = 100'000, .most_stretches = 1500}},
      {"past the longest stretch", {.threads = 4, .most_stretches = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineIndex index = build_index(*file, kAlways, c.options);
    ASSERT_EQ(index.line_count(), static_cast<std::int64_t>(starts.size()));
    for (std::size_t k = 0; k < starts.size(); k += 97) {
      ASSERT_EQ(index.line_start(static_cast<std::int64_t>(k) + 1, *file), starts[k]) << k + 1;
    }
    EXPECT_EQ(index.line_start(index.line_count(), *file), starts.back());
    for (std::int64_t position = 1; position <= static_cast<std::int64_t>(bytes.size());
         position += 4099) {
      ASSERT_EQ(index.line_at(position, *file), reference_line_at(starts, position)) << position;
    }
    // Two bytes a stretch, within the budget but for a page of slack, until
    // the stretches are as long as they go.
    if (c.options.most_stretches > 2) {
      EXPECT_LE(index.memory_bytes(),
                static_cast<std::size_t>(c.options.most_stretches) * 2 + 8192);
    }
  }
}

TEST_F(LineIndexTest, StoppingKeepsACompletedPrefix) {
  std::mt19937 random(11);
  const std::string bytes = testing::random_lines(random, 20'000, "abc", {"\r\n", "\n", "\r"}, 60);
  const auto file = open(bytes);
  const std::vector<std::int64_t> starts = reference_starts(bytes);
  struct Case {
    std::string_view name;
    int threads;
    int calls_before_stop;
  };
  const Case cases[] = {
      {"at once, one thread", 1, 0},
      {"later, one thread", 1, 5},
      {"at once, four threads", 4, 0},
      {"later, four threads", 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::int64_t last_done = 0;
    const LineIndex index =
        build_index(*file,
                    [&](std::int64_t done) {
                      EXPECT_GE(done, last_done);
                      EXPECT_LE(done, static_cast<std::int64_t>(bytes.size()));
                      last_done = done;
                      // With several threads a report can come while the
                      // first block is still awaited; a stop then keeps
                      // nothing, so the count starts at the first bytes read.
                      if (done == 0) return true;
                      return calls++ < c.calls_before_stop;
                    },
                    {.threads = c.threads, .block_size = 4096, .progress_every = {}});
    EXPECT_FALSE(index.complete());
    const std::int64_t kept = index.line_count();
    ASSERT_GE(kept, 1);
    ASSERT_LT(kept, static_cast<std::int64_t>(starts.size()));
    for (std::int64_t k = 1; k <= kept; k += 7)
      ASSERT_EQ(index.line_start(k, *file), starts[static_cast<std::size_t>(k - 1)]);
    ASSERT_EQ(index.line_start(kept, *file), starts[static_cast<std::size_t>(kept - 1)]);
    // The kept lines end where the first line left out starts, within what
    // was read.
    EXPECT_EQ(index.end_position(), starts[static_cast<std::size_t>(kept)]);
    EXPECT_LE(index.end_position() - 1, last_done);
    EXPECT_EQ(index.line_at(index.end_position() + 10, *file), kept);
  }
}

TEST_F(LineIndexTest, ProgressGoesOutOnAClockNotPerBlock) {
  // Far more blocks than calls: after the first block, at the end, and
  // between them only as often as the clock allows (here: never).
  const std::string bytes(300'000, '\n');
  const auto file = open(bytes);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<std::int64_t> seen;
    const LineIndex index = build_index(
        *file,
        [&](std::int64_t done) {
          seen.push_back(done);
          return true;
        },
        {.threads = threads, .block_size = 4096, .progress_every = std::chrono::hours(1)});
    EXPECT_EQ(index.line_count(), 300'000);
    // Reports of nothing read yet, while the first block is awaited on a busy
    // machine, hold nothing back.
    std::erase(seen, 0);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0], 4096);
    EXPECT_EQ(seen[1], 300'000);
  }
}

TEST_F(LineIndexTest, ProgressEndsAtTheFileLength) {
  const std::string bytes(100'000, 'x');
  const auto file = open(bytes + "\n" + bytes);
  std::vector<std::int64_t> seen;
  const LineIndex index = build_index(*file,
                                      [&](std::int64_t done) {
                                        seen.push_back(done);
                                        return true;
                                      },
                                      {.threads = 1, .block_size = 16 * 1024});
  EXPECT_EQ(index.line_count(), 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 200'001);
}

// What extending must give: the index of the file as it is now, built afresh.
class ExtendTest : public LineIndexTest {
 protected:
  void append(std::string_view bytes) {
    std::ofstream out(path(), std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static void expect_as_fresh(const LineIndex& index, const ByteSource& file,
                              std::string_view bytes) {
    const std::vector<std::int64_t> starts = reference_starts(bytes);
    ASSERT_EQ(index.line_count(), static_cast<std::int64_t>(starts.size()));
    for (std::size_t k = 0; k < starts.size(); ++k) {
      ASSERT_EQ(index.line_start(static_cast<std::int64_t>(k) + 1, file), starts[k])
          << "line " << k + 1;
    }
    const std::size_t data_end = std::min(bytes.find('\x1a'), bytes.size());
    EXPECT_EQ(index.end_position(), static_cast<std::int64_t>(data_end) + 1);
    for (std::int64_t position = 1; position <= static_cast<std::int64_t>(data_end);
         position += data_end < 2000 ? 1 : 13) {
      ASSERT_EQ(index.line_at(position, file), reference_line_at(starts, position))
          << "position " << position;
    }
  }
};

TEST_F(ExtendTest, AppendedLinesContinueTheNumbering) {
  struct Case {
    std::string_view name;
    std::string before;
    std::string appended;
  };
  std::mt19937 random(5);
  const std::string many = testing::random_lines(random, 3000, "abc", {"\r\n", "\n", "\r"}, 60);
  const std::string more = testing::random_lines(random, 2000, "xyz", {"\r\n", "\n", "\r"}, 60);
  const Case cases[] = {
      {"after a line end", "a\nb\n", "c\nd\n"},
      {"the last line goes on", "a\nb", "c\nd"},
      {"CR at the end, then its LF", "a\r", "\nb"},
      {"CR at the end, then text", "a\r", "b\n"},
      {"CR LF split over the two", "a\r\nb\r", "\nc\r\n"},
      {"an empty file grows", "", "x\ny"},
      {"zeros on both sides", std::string("a\0\0", 3), std::string("\0b\n\0", 4)},
      {"a 26 appended ends the data", "a\n",
       "b\n\x1a"
       "c\n"},
      {"a 26 ended the data before", "a\n\x1a", "b\nc\n"},
      {"nothing appended", "a\nb\n", ""},
      {"many lines over many blocks", many, more},
      {"a long line appended", many, std::string(200'000, 'L') + "\n" + more},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const IndexOptions options :
         {IndexOptions{.threads = 1, .block_size = 64},
          IndexOptions{.threads = 3, .block_size = 256}, IndexOptions{}}) {
      SCOPED_TRACE(::testing::Message()
                   << options.threads << " threads, blocks of " << options.block_size);
      const auto file = open(c.before);
      LineIndex index = build_index(*file, kAlways, options);
      append(c.appended);
      EXPECT_TRUE(index.extend(*file, kAlways, options));
      EXPECT_TRUE(index.complete());
      expect_as_fresh(index, *file, c.before + c.appended);
    }
  }
}

TEST_F(ExtendTest, GrowingAgainAndAgain) {
  std::string bytes = "first\n";
  const auto file = open(bytes);
  LineIndex index = build_index(*file, kAlways);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string more;
    for (int k = 0; k < round * 37; ++k) more += "round " + std::to_string(round) + " line\n";
    more += "cut ";  // the last line goes on in the next round
    append(more);
    bytes += more;
    ASSERT_TRUE(index.extend(*file, kAlways, {.threads = 2, .block_size = 512}));
    expect_as_fresh(index, *file, bytes);
  }
}

TEST_F(ExtendTest, AShrunkFileKeepsItsIndex) {
  const std::string bytes = numbered_text(500);
  const auto file = open(bytes);
  LineIndex index = build_index(*file, kAlways);
  truncate(bytes.size() / 2);
  EXPECT_TRUE(index.extend(*file, kAlways));
  EXPECT_EQ(index.line_count(), 500);
  EXPECT_EQ(index.end_position(), static_cast<std::int64_t>(bytes.size()) + 1);
  EXPECT_TRUE(index.complete());
}

TEST_F(ExtendTest, StoppingKeepsACompletedPrefixAndEndsTheGrowth) {
  const std::string before = numbered_text(100);
  std::string after = before;
  for (int k = 0; k < 5000; ++k) after += "added " + std::to_string(k) + "\r\n";
  struct Case {
    std::string_view name;
    int threads;
    int calls_before_stop;
  };
  const Case cases[] = {
      {"at once", 1, 0}, {"later, one thread", 1, 4}, {"later, three threads", 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(before);
    LineIndex index = build_index(*file, kAlways);
    write(after);
    int calls = 0;
    EXPECT_FALSE(index.extend(*file, [&](std::int64_t) { return calls++ < c.calls_before_stop; },
                              {.threads = c.threads, .block_size = 1024, .progress_every = {}}));
    EXPECT_FALSE(index.complete());
    const std::vector<std::int64_t> starts = reference_starts(after);
    const std::int64_t kept = index.line_count();
    ASSERT_GE(kept, 100);
    ASSERT_LT(kept, static_cast<std::int64_t>(starts.size()));
    for (std::int64_t k = 1; k <= kept; k += 3)
      ASSERT_EQ(index.line_start(k, *file), starts[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(index.end_position(), starts[static_cast<std::size_t>(kept)]);
    // Stopped once, it grows no more, as after a stopped build.
    EXPECT_FALSE(index.extend(*file, kAlways));
    EXPECT_EQ(index.line_count(), kept);
  }
}

TEST_F(ExtendTest, AStopKeepsALastLineThatIsStillBeingWritten) {
  // The last line had no line end when the file was indexed, and goes on
  // for more than a block before the next one: a stop at once must not take
  // it away.
  const std::string before = numbered_text(100) + "partial";
  const std::string after = before + std::string(5000, 'x') + "\nmore\n";
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const auto file = open(before);
    LineIndex index = build_index(*file, kAlways);
    ASSERT_EQ(index.line_count(), 101);
    write(after);
    EXPECT_FALSE(index.extend(*file, [](std::int64_t) { return false; },
                              {.threads = threads, .block_size = 1024, .progress_every = {}}));
    EXPECT_FALSE(index.complete());
    EXPECT_EQ(index.line_count(), 101);
    const auto partial = static_cast<std::int64_t>(before.size() - std::string("partial").size());
    EXPECT_EQ(index.line_start(101, *file), partial + 1);
    EXPECT_EQ(index.line_at(partial + 3000, *file), 101);
  }
}

TEST_F(ExtendTest, AnIndexStoppedWhileBuiltIsNotExtended) {
  const std::string bytes = numbered_text(20'000);
  const auto file = open(bytes);
  LineIndex index =
      build_index(*file, [](std::int64_t) { return false; }, {.threads = 1, .block_size = 4096});
  ASSERT_FALSE(index.complete());
  const std::int64_t kept = index.line_count();
  append("more\n");
  EXPECT_FALSE(index.extend(*file, kAlways));
  EXPECT_EQ(index.line_count(), kept);
}

// A file of the kernel's says it is empty and yet holds lines; an endless one
// is read up to the bound past its length, and is then as if stopped.
TEST_F(ExtendTest, FilesThatSayTheyAreEmpty) {
  std::ifstream in("/proc/filesystems", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  const testing::ScratchText file("/proc/filesystems");
  ASSERT_EQ(file.length(), 0);
  LineIndex index = build_index(file, kAlways);
  EXPECT_TRUE(index.extend(file, kAlways, {.block_size = 64}));
  expect_as_fresh(index, file, bytes);

  LineIndex bounded = build_index(file, kAlways);
  EXPECT_FALSE(bounded.extend(file, kAlways, {.block_size = 64, .past_length = 128}));
  EXPECT_FALSE(bounded.complete());
  const std::vector<std::int64_t> starts = reference_starts(bytes);
  EXPECT_LE(bounded.end_position(), 1 + 128 + 64);
  ASSERT_GE(bounded.line_count(), 1);
  EXPECT_EQ(bounded.end_position(), starts[static_cast<std::size_t>(bounded.line_count())]);

  // Reads of it must be aligned to its 8-byte records; the index reads what
  // it needs, and the bound ends it.
  const testing::ScratchText endless("/proc/self/pagemap");
  LineIndex pagemap = build_index(endless, kAlways);
  EXPECT_FALSE(pagemap.extend(endless, kAlways, {.past_length = std::int64_t{4} << 20}));
  EXPECT_LE(pagemap.end_position(), (std::int64_t{4} << 20) + (1 << 20) + 1);
}

}  // namespace
}  // namespace blv::viewer
