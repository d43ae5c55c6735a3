// The gzip source against zlib's own output: every kind of deflate block, one
// member and several, reads at random offsets (through the access points and
// the parked decoders) on one thread and on several, reads at the points'
// edges, data cut off, damaged or still being written, and the memory a
// long text holds.

#include "viewer/gzip_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gzip_data.hpp"
#include "scratch_files.hpp"
#include "viewer/gzip_stream.hpp"

namespace blv::viewer {
namespace {

using testing::Blocks;
using testing::gzip_member;
using testing::log_text;

// Small figures, so a text of a few hundred KiB has many points, thins them,
// and runs out of parked decoders.
GzipOptions small_options(bool first_pass_thread = true) {
  // A text of 300,000 bytes holds 36 multiples of 8 KiB but may keep only about 8 points, so the
  // spacing has to double at least twice: 18 multiples are left at 16 KiB and 9 at 32 KiB.
  GzipOptions options;
  options.first_pass_thread = first_pass_thread;
  options.first_spacing = 8 * 1024;
  options.most_points = 8;
  options.chunk = 3000;
  options.ahead = 7000;
  options.most_decoders = 2;
  return options;
}

// Each read starts where the text so far ends, and the first one to come back short ends the loop.
// A text that is a whole number of pieces long costs one more read, which gives 0 bytes: 400,000
// bytes in pieces of 100,000 take five reads. A piece of 0 would loop for ever, since no read can
// then be short.
std::string read_all(const ByteSource& source, std::size_t piece) {
  std::string text;
  std::vector<char> buffer(piece);
  for (;;) {
    const std::size_t got = source.read_at(static_cast<std::int64_t>(text.size()), buffer);
    text.append(buffer.data(), got);
    if (got < piece) return text;
  }
}

// The string has its full size first because read_at fills the memory it is given. The count that
// comes back then cuts it, so a read over the end of the text gives a shorter string.
std::string read(const ByteSource& source, std::int64_t offset, std::size_t size) {
  std::string out(size, '\0');
  out.resize(source.read_at(offset, out));
  return out;
}

class GzipSourceTest : public testing::ScratchFiles {
 protected:
  // Writes the compressed bytes and opens them as a file.
  std::unique_ptr<console::TextFile> open(std::string_view bytes) {
    // The tests keep the returned file in a variable declared before the GzipSource made from it,
    // so the source, which goes on reading that file, is destroyed first.
    return std::make_unique<console::TextFile>(write(bytes));
  }
};

TEST_F(GzipSourceTest, ReadsEveryBlockKindInOrderAndAtRandom) {
  const std::string text = log_text(300'000, 1);
  const std::string two = log_text(100'000, 2);
  struct Case {
    std::string_view name;
    std::string data;
    std::string text;
  };
  // The empty member in the middle adds no text and must not be taken for the end. The 100 zero
  // bytes follow a finished member: they add no text either, and the damage must stay kNone.
  const Case cases[] = {
      {"stored", gzip_member(text, Blocks::kStored), text},
      {"fixed", gzip_member(text, Blocks::kFixed), text},
      {"dynamic", gzip_member(text, Blocks::kDynamic), text},
      {"mixed", gzip_member(text, Blocks::kMixed), text},
      {"members",
       gzip_member(text, Blocks::kMixed) + gzip_member("", Blocks::kDynamic) +
           gzip_member(two, Blocks::kFixed),
       text + two},
      {"zeros after the member", gzip_member(two, Blocks::kDynamic) + std::string(100, '\0'), two},
  };
  for (const Case& c : cases) {
    for (const bool thread : {true, false}) {
      SCOPED_TRACE(std::string(c.name) +
                   (thread ? ", first pass on its own thread" : ", no thread"));
      const auto file = open(c.data);
      ASSERT_TRUE(gz::is_gzip(*file));
      const GzipSource source(*file, small_options(thread));
      // Reading through to the end comes before the checks of length and damage, which are settled
      // only once the decoding has got there.
      ASSERT_EQ(read_all(source, 4096), c.text);
      EXPECT_TRUE(source.length_known());
      EXPECT_EQ(source.length(), static_cast<std::int64_t>(c.text.size()));
      EXPECT_EQ(source.damage(), ByteSource::Damage::kNone);
      // One point more than most_points is let through.
      EXPECT_LE(source.point_count(), 9U);
      std::mt19937 random(7);
      for (int k = 0; k < 300; ++k) {
        // Offsets run to 9 bytes past the end. There the expected start is held at the text's
        // size, since substr throws beyond it: offset 100,005 in a text of 100,000 bytes gives
        // 100,000 and an empty string.
        const auto offset = static_cast<std::int64_t>(random() % (c.text.size() + 10));
        const std::size_t size = 1 + random() % 40000;
        const auto at = static_cast<std::size_t>(
            std::min<std::int64_t>(offset, static_cast<std::int64_t>(c.text.size())));
        ASSERT_EQ(read(source, offset, size), c.text.substr(at, size)) << offset << " " << size;
      }
    }
  }
}

TEST_F(GzipSourceTest, ReadsAroundEveryPointAndOnSeveralThreads) {
  const std::string text = log_text(400'000, 3);
  const auto file = open(gzip_member(text, Blocks::kMixed));
  const GzipSource source(*file, small_options());
  // Before the first pass is over, reads behind it and ahead of it.
  EXPECT_EQ(read(source, 350'000, 1000), text.substr(350'000, 1000));
  // A decoder only goes forwards, so the one that served offset 350,000 cannot serve this read.
  EXPECT_EQ(read(source, 5, 100), text.substr(5, 100));
  ASSERT_EQ(read_all(source, 100'000), text);
  // The points lie on multiples of the spacing (8 KiB, doubled as they thin)
  // and chunks end there too: a byte to each side, read alone and across.
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(text.size()); at += 4096) {
    // Around 8192 the three reads take bytes 8191 and 8192, which lie on both sides of the edge,
    // then 8192 and 8193, then 8193 and 8194.
    for (const std::int64_t edge : {at - 1, at, at + 1}) {
      if (edge < 0) continue;
      ASSERT_EQ(read(source, edge, 2), text.substr(static_cast<std::size_t>(edge), 2)) << edge;
    }
  }
  std::vector<std::thread> threads;
  // Each thread counts in an element of its own, so the counts need no lock. They are looked at
  // only after the joins.
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    // The thread takes a copy of t because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int k = 0; k < 100; ++k) {
        const std::size_t offset = random() % text.size();
        const std::size_t size = 1 + random() % 200000;
        if (read(source, static_cast<std::int64_t>(offset), size) != text.substr(offset, size)) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

TEST_F(GzipSourceTest, DataCutOffShowsTheTextBeforeTheCut) {
  const std::string text = log_text(120'000, 4);
  const std::string whole =
      gzip_member(text, Blocks::kDynamic) + gzip_member(text, Blocks::kStored);
  std::mt19937 random(5);
  for (int k = 0; k < 25; ++k) {
    // At least 20 bytes stay, so the ten-byte header is whole, and at least the last byte goes.
    // The stored member alone is longer than 120,000 bytes, so a cut can also fall behind a
    // complete first member.
    const std::size_t cut = 20 + random() % (whole.size() - 20);
    SCOPED_TRACE(cut);
    const auto file = open(std::string_view(whole).substr(0, cut));
    const GzipSource source(*file, small_options());
    const std::string got = read_all(source, 10'000);
    // The place of the cut decides how much text comes out, so it is compared with a beginning of
    // the same length. Too much text fails as well, since substr gives no more than the two texts
    // hold.
    EXPECT_EQ(got, (text + text).substr(0, got.size()));
    EXPECT_EQ(source.damage(), ByteSource::Damage::kStopsShort);
  }
}

TEST_F(GzipSourceTest, DamagedDataNeverEndsTheReading) {
  const std::string text = log_text(200'000, 6);
  const std::string whole = gzip_member(text, Blocks::kDynamic);
  std::mt19937 random(8);
  for (int k = 0; k < 25; ++k) {
    std::string data = whole;
    // The eight bytes start at 100 or later and end more than 90 bytes before the end, so the
    // header and the checksum and length that close the member stay as they were.
    const std::size_t at = 100 + random() % (data.size() - 200);
    for (std::size_t i = at; i < at + 8; ++i) data[i] = static_cast<char>(random());
    SCOPED_TRACE(at);
    const auto file = open(data);
    const GzipSource source(*file, small_options());
    const std::string got = read_all(source, 10'000);
    // Damaged codes can decode to more text than there was, hence the margin. What counts is that
    // the reading comes to an end.
    EXPECT_LE(got.size(), text.size() + 1'000'000);
    // The new bytes may still form valid codes; then it is the checksum at the member's end that
    // gives the damage away.
    EXPECT_EQ(source.damage(), ByteSource::Damage::kDamaged);
    // Whatever the damage left, reads at any offset agree with the first pass.
    for (int r = 0; r < 20 && !got.empty(); ++r) {
      const std::size_t offset = random() % got.size();
      ASSERT_EQ(read(source, static_cast<std::int64_t>(offset), 5000), got.substr(offset, 5000));
    }
  }
}

TEST_F(GzipSourceTest, AFileStillBeingWrittenReadsOnAsItGrows) {
  for (const bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "first pass on its own thread" : "no thread");
    const std::string text = log_text(150'000, 9);
    const std::string more = log_text(50'000, 10);
    const std::string whole = gzip_member(text, Blocks::kDynamic);
    const std::size_t half = whole.size() / 2;
    const auto file = open(std::string_view(whole).substr(0, half));
    const GzipSource source(*file, small_options(thread));
    const std::string first = read_all(source, 8192);
    EXPECT_EQ(first, text.substr(0, first.size()));
    EXPECT_LT(first.size(), text.size());
    EXPECT_EQ(source.damage(), ByteSource::Damage::kStopsShort);
    {
      // Leaving this block closes the stream and so writes out its buffer before the source looks
      // at the file again.
      std::ofstream out(path(), std::ios::binary | std::ios::app);
      out << std::string_view(whole).substr(half) << gzip_member(more, Blocks::kFixed);
    }
    // The file holds more than was decoded: the length is no longer the
    // whole text, so the index reads on.
    EXPECT_FALSE(source.length_known());
    // Both texts together have 200,000 bytes, so this one read has to take up the first member
    // where it broke off, go on through the second and come back short at the new end.
    EXPECT_EQ(read(source, static_cast<std::int64_t>(first.size()), 300'000),
              (text + more).substr(first.size()));
    EXPECT_EQ(read_all(source, 8192), text + more);
    EXPECT_TRUE(source.length_known());
    EXPECT_EQ(read(source, 1000, 100), text.substr(1000, 100));
  }
}

TEST_F(GzipSourceTest, KnowsGzipByItsContentNotItsMagicAlone) {
  const std::string text = log_text(5000, 11);
  const std::string member = gzip_member(text, Blocks::kDynamic);
  struct Case {
    std::string_view name;
    std::string bytes;
    bool gzip;
  };
  // The bare header is built with its length because it holds zero bytes; a plain literal would
  // end after three. It is turned down although it is whole, so the data behind it counts too, and
  // four bytes of real data, as in substr(0, 14), are enough for a yes.
  const Case cases[] = {
      {"a member", member, true},
      {"an empty member", gzip_member("", Blocks::kDynamic), true},
      {"cut after the header", member.substr(0, 14), true},
      {"plain text", text, false},
      {"the magic, then text", "\x1f\x8b\x08" + text, false},
      {"a header, then text", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + text, false},
      {"the magic alone", "\x1f\x8b\x08", false},
      {"another method", "\x1f\x8b\x07" + member.substr(3), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = open(c.bytes);
    EXPECT_EQ(gz::is_gzip(*file), c.gzip);
  }
}

TEST_F(GzipSourceTest, ALongTextHoldsFlatMemory) {
  // 64 MiB of text in about 64 KiB: a decompression bomb in small.
  const std::string zeros(std::size_t{64} << 20, 'x');
  const auto file = open(gzip_member(zeros, Blocks::kDynamic));
  GzipOptions options;
  options.most_points = 16;
  const GzipSource source(*file, options);
  // With 1 MiB a read, 64 full reads bring the offset to 67,108,864, and one more gives 0, which
  // ends the loop.
  std::vector<char> buffer(1 << 20);
  std::int64_t at = 0;
  while (const std::size_t got = source.read_at(at, buffer)) at += static_cast<std::int64_t>(got);
  EXPECT_EQ(at, std::int64_t{64} << 20);
  EXPECT_EQ(read(source, 33'333'333, 10), std::string(10, 'x'));
  EXPECT_LE(source.point_count(), 17U);
  // The bound is less than a tenth of the text, so the decoded text cannot have been kept.
  EXPECT_LT(source.memory_bytes(), std::size_t{6} << 20);
}

}  // namespace
}  // namespace blv::viewer
