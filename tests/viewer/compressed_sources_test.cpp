// The bzip2, xz and zstd sources against the system's own tools: files made
// at test time, read whole, then at random offsets and lengths from several
// threads, then cut off and damaged.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/text_file.hpp"
#include "viewer/bzip2_source.hpp"
#include "viewer/decoded_source.hpp"
#include "viewer/line_index.hpp"
#include "viewer/search_tuning.hpp"
#include "viewer/xz_source.hpp"
#include "viewer/zstd_source.hpp"

namespace blv::viewer {
namespace {

namespace fs = std::filesystem;

using Opener = std::function<std::unique_ptr<DecodedSource>(const console::TextFile&)>;

// One row of the table the whole suite runs over: how to make a file with the system's tool, how
// to open it, and whether random_access() must be true once the file has been read through.
struct Format {
  // More than a label: it becomes part of the test's name, a "two" in it (or the exact name
  // zstd_frames) tells make() that the second input was appended, and a "bzip2" at its start
  // selects the stricter damage check.
  const char* name;
  const char* command;  // makes OUT from IN; {} in it stands for the scratch directory
  Opener open;
  bool restarts;  // the file decodes from more places than its start
};

// This wrapper and the two below give the openers one plain signature, so that the table can store
// them as Opener.
std::unique_ptr<DecodedSource> open_bzip2_text(const console::TextFile& file) {
  return open_bzip2(file);
}
std::unique_ptr<DecodedSource> open_xz_text(const console::TextFile& file) {
  return open_xz(file);
}
std::unique_ptr<DecodedSource> open_zstd_text(const console::TextFile& file) {
  return open_zstd(file);
}

// bzip2 compresses in blocks, so even one stream can restart; a single xz block or zstd frame
// cannot. The bytes printf puts between the two zstd frames must add nothing to the text, since
// make() expects just first + second. They are written in octal because the shell's printf need
// not know hex escapes.
const Format kFormats[] = {
    {"bzip2", "bzip2 -9c {}/in > {}/out", open_bzip2_text, true},
    {"bzip2_two_streams", "bzip2 -1c {}/in > {}/out && bzip2 -c {}/in2 >> {}/out", open_bzip2_text,
     true},
    {"xz_blocks", "xz -T2 --block-size=256KiB -c {}/in > {}/out", open_xz_text, true},
    {"xz_one_block", "xz -c {}/in > {}/out", open_xz_text, false},
    {"xz_two_streams", "xz -c {}/in > {}/out && xz -c {}/in2 >> {}/out", open_xz_text, true},
    {"zstd_one_frame", "zstd -q -c {}/in > {}/out", open_zstd_text, false},
    {"zstd_frames",
     "zstd -q -c {}/in > {}/out && printf '\\120\\052\\115\\030\\003\\000\\000\\000abc' >> {}/out "
     "&& zstd -q -c {}/in2 >> {}/out",
     open_zstd_text, true},
};

// googletest finds this by argument-dependent lookup and prints the name for a failing parameter;
// without it the struct would show as raw bytes.
void PrintTo(const Format& format, std::ostream* out) {
  *out << format.name;
}

// Log-like lines: numbered, with a few words and now and then a long run.
std::string log_text(std::uint32_t seed, int lines) {
  // mt19937 yields the same numbers everywhere for a given seed, and the code takes plain
  // remainders of them, so a failure can be repeated with the same text. Tests give the two inputs
  // different seeds, so that swapped or repeated parts would show.
  std::mt19937 random(seed);
  static const char* const kWords[] = {"kernel:", "sshd[412]:", "error", "accepted", "session",
                                       "opened",  "for",        "user",  "root",     "\x1b[31m"};
  std::ostringstream out;
  for (int n = 0; n < lines; ++n) {
    out << "Dec 25 11:" << (n / 60) % 60 << ':' << n % 60 << " host";
    const int words = static_cast<int>(random() % 12);
    for (int w = 0; w < words; ++w) out << ' ' << kWords[random() % 10] << random() % 1000;
    if (random() % 500 == 0) out << std::string(random() % 5000, 'x');
    out << (n % 7 == 0 ? "\r\n" : "\n");
  }
  return out.str();
}

// Each test gets its own scratch directory, in which "in" and "in2" are the tool's inputs and
// "out" is the compressed file. make() has to run before compressed() or out_path() is of use.
class CompressedSources : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "blv-formats-XXXXXX").string();
    // mkdtemp writes the chosen name over the Xs in place, hence the writable buffer. dir_ is set
    // only after success, so a failure here leaves it empty and TearDown has nothing to remove.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Compresses first and second (the second input of the two-part formats)
  // with the format's tool; returns the text the file holds.
  std::string make(const std::string& first, const std::string& second) {
    write("in", first);
    write("in2", second);
    std::string command = GetParam().command;
    // Each search starts again from the front, so the loop ends only because the directory's path
    // holds no {} of its own.
    for (std::size_t at; (at = command.find("{}")) != std::string::npos;) {
      command.replace(at, 2, dir_.string());
    }
    // An ASSERT cannot be used in a function that returns a value, so a missing or failing tool is
    // recorded here and the test runs on. The && in the commands lets a failure of an earlier part
    // reach the exit status.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string name = GetParam().name;
    return name.find("two") != std::string::npos || name == "zstd_frames" ? first + second : first;
  }
  void write(const char* name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a tool or a source opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string compressed() const {
    std::ifstream in(dir_ / "out", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void replace_compressed(const std::string& bytes) const { write("out", bytes); }
  [[nodiscard]] std::string out_path() const { return (dir_ / "out").string(); }

  static std::string read_all(const DecodedSource& source) {
    std::string text;
    std::vector<char> buffer(100000);
    for (;;) {
      // The next offset is the length gathered so far, so short reads are fine and only a read of
      // 0 bytes ends the loop. Cut-off and damaged files must end that way too.
      const std::size_t got =
          source.read_at(static_cast<std::int64_t>(text.size()), std::span<char>(buffer));
      if (got == 0) break;
      text.append(buffer.data(), got);
    }
    return text;
  }

  fs::path dir_;
};

TEST_P(CompressedSources, ReadsTheTextWholeThenAnywhereFromSeveralThreads) {
  const std::string text = make(log_text(1, 60000), log_text(2, 9000));
  console::TextFile file(out_path());
  const auto source = GetParam().open(file);
  ASSERT_NE(source, nullptr);
  // Opening must not decode the whole text: the length becomes known only when a read has reached
  // the end, as the checks after read_all show.
  EXPECT_FALSE(source->length_known());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(read_all(*source) == text);
  EXPECT_TRUE(source->length_known());
  EXPECT_EQ(source->length(), static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(source->damage(), Damage::kNone);
  EXPECT_EQ(source->random_access(), GetParam().restarts);
  if (!GetParam().restarts) {
    EXPECT_FALSE(source->reads_anywhere());
  }
  const ByteSource::FileProgress done = source->file_progress(source->length());
  EXPECT_EQ(done.length, static_cast<std::int64_t>(compressed().size()));
  // At the end of the text at least nine tenths of the compressed bytes must count as done: for a
  // file of 1000 bytes, 900 or more.
  EXPECT_GE(done.done * 10, done.length * 9);

  std::vector<std::thread> readers;
  // One counter per thread, written by that thread alone, so no lock is needed; they are read only
  // after the joins.
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the thread runs; what is taken by reference
    // outlives the joins.
    readers.emplace_back([&, t] {
      std::mt19937 random(static_cast<std::uint32_t>(100 + t));
      std::vector<char> buffer;
      for (int k = 0; k < 60; ++k) {
        // Offsets run up to 99 bytes past the end, where a read must give 0. Lengths are below
        // 700000 in about a third of the reads and below 3000 in the others, and may be 0.
        const auto offset = static_cast<std::int64_t>(random() % (text.size() + 100));
        buffer.resize(random() % 3 == 0 ? random() % 700000 : random() % 3000);
        const std::size_t got = source->read_at(offset, std::span<char>(buffer));
        // A read is short only at the end of the text: with 1000 bytes of text, 50 asked for at
        // offset 990 must give 10.
        const std::size_t want =
            offset >= static_cast<std::int64_t>(text.size())
                ? 0
                : std::min(buffer.size(), text.size() - static_cast<std::size_t>(offset));
        // The offset is clamped to the text's size because substr throws when it starts beyond the
        // end.
        if (got != want ||
            std::string_view(buffer.data(), got) !=
                std::string_view(text).substr(static_cast<std::size_t>(std::min<std::int64_t>(
                                                  offset, static_cast<std::int64_t>(text.size()))),
                                              got)) {
          ++faults[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

TEST_P(CompressedSources, ReadsFromTheMiddleBeforeTheFirstPassGetsThere) {
  const std::string text = make(log_text(3, 30000), log_text(4, 100));
  console::TextFile file(out_path());
  const auto source = GetParam().open(file);
  ASSERT_NE(source, nullptr);
  std::vector<char> buffer(5000);
  const auto middle = static_cast<std::int64_t>(text.size() / 2);
  // This is the first read of the source, so it has to get to the middle without an earlier pass
  // to build on.
  ASSERT_EQ(source->read_at(middle, std::span<char>(buffer)), buffer.size());
  EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), text.substr(text.size() / 2, 5000));
  // Before the end is known, length() must already cover the place that was read. The full read
  // after it shows that starting in the middle did not upset reading from the start.
  EXPECT_GE(source->length(), middle);
  EXPECT_TRUE(read_all(*source) == text);
}

TEST_P(CompressedSources, DataCutOffShowsWhatDecodesAndNothingElse) {
  // The second input is very short, so the cuts fall in the first stream or frame; a cut exactly
  // between two would leave a file that looks complete.
  const std::string text = make(log_text(5, 40000), log_text(6, 100));
  const std::string whole = compressed();
  for (const double part : {0.01, 0.5, 0.97}) {
    replace_compressed(
        whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * part)));
    console::TextFile file(out_path());
    const auto source = GetParam().open(file);
    ASSERT_NE(source, nullptr) << part;
    const std::string shown = read_all(*source);
    // At the 1 percent cut nothing may decode at all: an empty text passes, but the opener must
    // still accept the file.
    EXPECT_LT(shown.size(), text.size()) << part;
    EXPECT_TRUE(shown == text.substr(0, shown.size())) << part;
    EXPECT_EQ(source->damage(), Damage::kStopsShort) << part;
    EXPECT_TRUE(source->length_known());
  }
}

TEST_P(CompressedSources, DamageInTheMiddleShowsTheTextBeforeIt) {
  const std::string text = make(log_text(7, 60000), log_text(8, 100));
  std::string bytes = compressed();
  const std::size_t middle = bytes.size() / 2;
  // XOR with a value other than zero changes every one of the 16 bytes, so the damage cannot
  // happen to leave the data as it was.
  for (std::size_t k = 0; k < 16; ++k)
    bytes[middle + k] = static_cast<char>(bytes[middle + k] ^ 0x5A);
  replace_compressed(bytes);
  console::TextFile file(out_path());
  const auto source = GetParam().open(file);
  ASSERT_NE(source, nullptr);
  const std::string shown = read_all(*source);
  EXPECT_EQ(source->damage(), Damage::kDamaged);
  EXPECT_LT(shown.size(), text.size());
  // What lies before the damaged block is exact. bzip2 gives out a block only
  // once its check has passed; the other formats' decoders stop where they
  // see the damage, which may be a little past it.
  std::size_t same = 0;
  while (same < shown.size() && shown[same] == text[same]) ++same;
  if (std::string_view(GetParam().name).starts_with("bzip2")) {
    EXPECT_EQ(same, shown.size());
  } else {
    EXPECT_GE(same, shown.size() / 2);
  }
}

TEST_P(CompressedSources, AFileThatOnlyBeginsLikeTheFormatIsNotIt) {
  make("some text\n", "more\n");
  std::string bytes = compressed();
  bytes.resize(12);
  bytes += std::string(4000, 'q');
  // Only the tool's first four bytes stay. For zstd they are enough for looks_like_zstd, so the
  // opener has to look further before it accepts a file.
  for (std::size_t k = 4; k < 12; ++k) bytes[k] = 'q';
  replace_compressed(bytes);
  console::TextFile file(out_path());
  EXPECT_EQ(GetParam().open(file), nullptr);
}

// A block whose text is longer than a block's text can be held (runs of one
// byte: bzip2 packs 45 MB of them in a block) is read as it decodes, and so
// is any part of it, in every format.
TEST_P(CompressedSources, ABlockOfRunsTooLongToHoldIsReadAsItDecodes) {
  std::string runs;
  for (int n = 0; n < 6; ++n)
    runs += "run " + std::to_string(n) + "\n" + std::string(3 << 20, 'z') + "\n";
  const std::string text = make(runs, "tail\n");
  console::TextFile file(out_path());
  const auto source = GetParam().open(file);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(read_all(*source) == text);
  std::mt19937 random(9);
  std::vector<char> buffer(100000);
  for (int k = 0; k < 8; ++k) {
    // Keeps the whole buffer inside the text, so each read must fill it.
    const std::size_t offset = random() % (text.size() - buffer.size());
    ASSERT_EQ(source->read_at(static_cast<std::int64_t>(offset), std::span<char>(buffer)),
              buffer.size());
    EXPECT_TRUE(std::string_view(buffer.data(), buffer.size()) ==
                std::string_view(text).substr(offset, buffer.size()));
  }
  EXPECT_EQ(source->damage(), Damage::kNone);
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedSources, ::testing::ValuesIn(kFormats),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A bzip2 text long enough to be shared out is searched on several threads,
// each decoding its stretches from the block before them, and finds the
// first line that holds the text, as one thread would.
TEST(CompressedSearch, SharedOutOverBzip2BlocksFindsTheFirstMatch) {
  std::string pattern = (fs::temp_directory_path() / "blv-formats-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::string text = log_text(11, 260000);
  const std::size_t at = text.find('\n', text.size() * 3 / 4) + 1;
  text.insert(at, "the NEEDLE line\n");
  const auto lines_before =
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  std::ofstream(dir / "in", std::ios::binary) << text;
  const std::string command =
      "bzip2 -1c '" + (dir / "in").string() + "' > '" + (dir / "out").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  {
    // The inner scope destroys the source and closes the file before the directory is removed.
    console::TextFile file((dir / "out").string());
    const auto source = open_bzip2(file);
    ASSERT_NE(source, nullptr);
    const LineIndex index = build_index(*source, [](std::int64_t) { return true; });
    ASSERT_GT(source->read_stretch(), 0);
    EXPECT_TRUE(source->reads_anywhere());
    // One thread and four must give the same line. The text is over 4.9 million bytes, so blocks
    // of 256 KiB leave plenty to share out.
    for (const int threads : {1, 4}) {
      const SearchResult found =
          find_text_tuned(*source, index, 1, "NEEDLE", false, [](std::int64_t) {},
                          {.threads = threads, .block_size = 256 * 1024});
      EXPECT_EQ(found.outcome, SearchOutcome::kFound) << threads;
      EXPECT_EQ(found.line, lines_before + 1) << threads;
    }
  }
  fs::remove_all(dir);
}

TEST(CompressedMagic, KnownByTheirFirstBytes) {
  using namespace std::string_view_literals;
  EXPECT_TRUE(looks_like_bzip2("BZh9\x31\x41\x59\x26\x53\x59"sv));
  EXPECT_TRUE(looks_like_bzip2("BZh1\x17\x72\x45\x38\x50\x90"sv));
  EXPECT_FALSE(looks_like_bzip2("BZh0\x31\x41\x59\x26\x53\x59"sv));
  EXPECT_FALSE(looks_like_bzip2("BZh9abcdef"sv));
  // The sv suffix keeps the final NUL, which belongs to the magic: the five bytes without it are
  // refused below. The literal is split because the 7 would otherwise be read as part of the hex
  // escape.
  EXPECT_TRUE(
      looks_like_xz("\xFD"
                    "7zXZ\0"sv));
  EXPECT_FALSE(
      looks_like_xz("\xFD"
                    "7zXZ"sv));
  EXPECT_TRUE(looks_like_zstd("\x28\xB5\x2F\xFD"sv));
  // The first byte of a zstd skippable frame runs from 50 to 5F hex, so this is the last one
  // accepted and 60 is just outside.
  EXPECT_TRUE(looks_like_zstd("\x5F\x2A\x4D\x18"sv));
  EXPECT_FALSE(looks_like_zstd("\x60\x2A\x4D\x18"sv));
}

}  // namespace
}  // namespace blv::viewer
