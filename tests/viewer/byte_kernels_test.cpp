// Every kernel variant that this processor runs against the plain one on the
// same inputs, and the plain one against the rules written out byte by byte:
// lengths 0 to 300 and large, every alignment, line ends at chunk edges and
// across pieces, NULs and 26s, the case fold of all 256 bytes, a text at the
// very end. This file needs nothing but the kernels, so it also runs in the
// aarch64 build under an emulator.

#include "viewer/byte_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace blv::viewer::bytes {
namespace {

constexpr std::size_t kLarge = (std::size_t{1} << 20) + 37;

std::size_t round_up_64(std::size_t n) {
  return (n + 63) / 64 * 64;
}

// Bytes placed at a chosen distance from a 64-byte boundary, with zeros after
// them up to the next multiple of 64 and beyond, as the kernels' callers pad.
class Placed {
 public:
  Placed(std::string_view bytes, std::size_t alignment)
      : storage_(bytes.size() + 256, '\0'), size_(bytes.size()) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + (64 - address % 64) % 64 + alignment;
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  [[nodiscard]] const char* data() const { return data_; }
  [[nodiscard]] char* bytes() { return data_; }
  [[nodiscard]] const char* end() const { return data_ + size_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::vector<char> storage_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Random bytes drawn from alphabet, each with the same chance.
std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(size, '\0');
  for (char& c : s) c = alphabet[pick(random)];
  return s;
}

using namespace std::string_view_literals;
// Line ends, NULs and letters of both cases, dense enough that every chunk
// holds all of them; the 26 is added where a test wants it.
constexpr std::string_view kLineAlphabet = "ab\n\r\r\n\0x"sv;

const Kernels& plain() {
  return *kernel_variants().front();
}

// The vector variants (the plain one is the reference they are held to).
std::span<const Kernels* const> vector_variants() {
  return kernel_variants().subspan(1);
}

TEST(ByteKernels, ThePlainSetComesFirstAndTheFastestIsChosen) {
  const auto variants = kernel_variants();
  ASSERT_FALSE(variants.empty());
  EXPECT_EQ(variants.front()->name, "plain");
  EXPECT_EQ(&kernels(), variants.back());
#if defined(__x86_64__)
  // Every x86-64 processor runs SSE2; a build without it would leave the
  // vector code untested and unused.
  EXPECT_EQ(variants[1]->name, "sse2");
#elif defined(__aarch64__)
  EXPECT_EQ(variants.back()->name, "neon");
#endif
  for (const Kernels* k : variants) std::printf("kernel variant: %s\n", k->name.data());
}

TEST(ByteKernels, MasksMarkEveryLineFeedCarriageReturnAndSubAtEveryAlignment) {
  std::mt19937 random(1);
  for (int round = 0; round < 50; ++round) {
    const std::string bytes = random_bytes(random, 64, "a\n\r\x1a\0\xff"sv);
    for (std::size_t alignment = 0; alignment < 64; ++alignment) {
      const Placed in(bytes, alignment);
      Masks64 want;
      for (std::size_t i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (bytes[i] == kLf) want.lf |= bit;
        if (bytes[i] == kCr) want.cr |= bit;
        if (bytes[i] == kSub) want.sub |= bit;
      }
      for (const Kernels* k : kernel_variants()) {
        SCOPED_TRACE(k->name);
        const Masks64 got = k->masks64(in.data());
        ASSERT_EQ(got.lf, want.lf) << "alignment " << alignment;
        ASSERT_EQ(got.cr, want.cr) << "alignment " << alignment;
        ASSERT_EQ(got.sub, want.sub) << "alignment " << alignment;
      }
    }
  }
}

// What line_starts must give, worked out a byte at a time.
struct Starts {
  std::vector<std::uint64_t> words;
  std::size_t stop = 0;
  StartCarry carry;
};

Starts rule_starts(std::string_view bytes, StartCarry carry) {
  Starts s;
  s.stop = std::min(bytes.find(kSub), bytes.size());
  s.words.assign(s.stop < bytes.size() ? s.stop / 64 + 1 : round_up_64(bytes.size()) / 64, 0);
  for (std::size_t j = 0; j < s.stop; ++j) {
    const bool after_lf = j == 0 ? carry.lf != 0 : bytes[j - 1] == kLf;
    const bool after_cr = j == 0 ? carry.cr != 0 : bytes[j - 1] == kCr;
    if (after_lf || (after_cr && bytes[j] != kLf)) s.words[j / 64] |= std::uint64_t{1} << (j % 64);
  }
  s.carry = carry;
  if (!bytes.empty()) {
    s.carry.lf = bytes.back() == kLf ? 1 : 0;
    s.carry.cr = bytes.back() == kCr ? 1 : 0;
  }
  return s;
}

Starts kernel_starts(const Kernels& k, const Placed& in, StartCarry carry) {
  Starts s;
  // Two words more than the run needs, to catch a write past its end.
  constexpr std::uint64_t kUntouched = 0x5a5a5a5a5a5a5a5aULL;
  std::vector<std::uint64_t> words(round_up_64(in.size()) / 64 + 2, kUntouched);
  s.stop = k.line_starts(in.data(), in.size(), carry, words.data());
  const std::size_t used = s.stop < in.size() ? s.stop / 64 + 1 : round_up_64(in.size()) / 64;
  for (std::size_t w = used; w < words.size(); ++w) EXPECT_EQ(words[w], kUntouched) << "word " << w;
  words.resize(used);
  s.words = words;
  s.carry = carry;
  return s;
}

void expect_same_starts(const Starts& got, const Starts& want, bool compare_carry) {
  ASSERT_EQ(got.stop, want.stop);
  ASSERT_EQ(got.words, want.words);
  if (compare_carry) {
    ASSERT_EQ(got.carry.lf, want.carry.lf);
    ASSERT_EQ(got.carry.cr, want.carry.cr);
  }
}

TEST(ByteKernels, LineStartsFollowTheRuleForEveryLengthAlignmentAndCarry) {
  std::mt19937 random(2);
  const StartCarry carries[] = {{0, 0}, {1, 0}, {0, 1}};
  std::vector<std::size_t> lengths(301);
  for (std::size_t n = 0; n <= 300; ++n) lengths[n] = n;
  lengths.push_back(kLarge);
  for (const std::size_t length : lengths) {
    const std::string bytes = random_bytes(random, length, kLineAlphabet);
    // A run with no 26, and one that a 26 ends somewhere in it.
    std::string with_sub = bytes;
    if (length > 0)
      with_sub[std::uniform_int_distribution<std::size_t>(0, length - 1)(random)] = kSub;
    const std::size_t alignments = length > 300 ? 8 : 64;
    for (std::size_t alignment = 0; alignment < alignments; ++alignment) {
      const std::string* runs[] = {&bytes, &with_sub};
      for (const std::string* run : runs) {
        const Placed in(*run, alignment);
        for (const StartCarry& carry : carries) {
          SCOPED_TRACE("length " + std::to_string(length) + " alignment " +
                       std::to_string(alignment) + " carry lf " + std::to_string(carry.lf) +
                       " cr " + std::to_string(carry.cr));
          const Starts want = rule_starts(*run, carry);
          const bool no_sub = want.stop == run->size();
          expect_same_starts(kernel_starts(plain(), in, carry), want, no_sub);
          for (const Kernels* k : vector_variants()) {
            SCOPED_TRACE(k->name);
            expect_same_starts(kernel_starts(*k, in, carry), want, no_sub);
          }
        }
      }
    }
  }
}

TEST(ByteKernels, LineEndsAtChunkEdgesAndA26AtEveryPlace) {
  struct Case {
    std::string_view name;
    std::size_t at;  // where the pattern goes in a run of 256 letters
    std::string_view pattern;
  };
  const Case cases[] = {
      {"CR LF across the first chunk edge", 63, "\r\n"},
      {"CR LF across the second chunk edge", 127, "\r\n"},
      {"CR at a chunk's last byte, a letter after", 63, "\rx"},
      {"LF at a chunk's last byte", 191, "\n"},
      {"CR CR LF across an edge", 62, "\r\r\n"},
      {"LF CR across an edge", 63, "\n\r"},
      {"CR as the run's last byte", 255, "\r"},
      {"LF as the run's last byte", 255, "\n"},
      {"26 right after CR LF", 62, "\r\n\x1a"},
      {"26 as the first byte", 0, "\x1a"},
      {"26 as the last byte", 255, "\x1a"},
      {"NULs around a line end", 60, std::string_view("\0\0\r\0\n\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(256, 'a');
    bytes.replace(c.at, c.pattern.size(), c.pattern);
    bytes.resize(256);
    const Starts want = rule_starts(bytes, {});
    for (const Kernels* k : kernel_variants()) {
      SCOPED_TRACE(k->name);
      expect_same_starts(kernel_starts(*k, Placed(bytes, 0), {}), want, want.stop == 256);
    }
  }
  for (std::size_t at = 0; at < 256; ++at) {
    std::mt19937 random(static_cast<unsigned>(at));
    std::string bytes = random_bytes(random, 256, kLineAlphabet);
    bytes[at] = kSub;
    const Starts want = rule_starts(bytes, {});
    ASSERT_EQ(want.stop, at);
    for (const Kernels* k : kernel_variants()) {
      SCOPED_TRACE(std::string(k->name) + " 26 at " + std::to_string(at));
      expect_same_starts(kernel_starts(*k, Placed(bytes, 0), {}), want, false);
    }
  }
}

TEST(ByteKernels, CountOnesCountsEveryBitOfEveryWord) {
  std::mt19937_64 random(5);
  std::vector<std::uint64_t> words(300);
  for (std::uint64_t& w : words) w = random() & random();  // about a quarter of the bits
  words[7] = ~std::uint64_t{0};
  words[8] = 0;
  words[9] = std::uint64_t{1} << 63;
  for (std::size_t count = 0; count <= words.size(); ++count) {
    std::uint64_t want = 0;
    for (std::size_t w = 0; w < count; ++w) {
      for (int bit = 0; bit < 64; ++bit) want += (words[w] >> bit) & 1;
    }
    for (const Kernels* k : kernel_variants()) {
      ASSERT_EQ(k->count_ones(words.data(), count), want) << k->name << " count " << count;
    }
  }
}

// The start positions of a run scanned as two pieces split at split, the
// carry going from the first to the second.
std::vector<std::size_t> starts_in_two_pieces(const Kernels& k, std::string_view bytes,
                                              std::size_t split) {
  std::vector<std::size_t> positions;
  StartCarry carry;
  for (const auto& [from, to] : {std::pair{std::size_t{0}, split}, {split, bytes.size()}}) {
    const Placed piece(bytes.substr(from, to - from), 0);
    std::vector<std::uint64_t> words(round_up_64(piece.size()) / 64 + 1);
    k.line_starts(piece.data(), piece.size(), carry, words.data());
    for (std::size_t w = 0; w < words.size(); ++w) {
      for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        positions.push_back(from + w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
  }
  return positions;
}

TEST(ByteKernels, ARunSplitIntoPiecesAnywhereGivesTheSameStarts) {
  // Mostly CR LF pairs, so most splits fall between a CR and its LF.
  std::mt19937 random(3);
  const std::string bytes = random_bytes(random, 300, "\r\n\r\n\r\nab"sv);
  const std::vector<std::size_t> whole = starts_in_two_pieces(plain(), bytes, 0);
  ASSERT_FALSE(whole.empty());
  for (const Kernels* k : kernel_variants()) {
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      SCOPED_TRACE(std::string(k->name) + " split at " + std::to_string(split));
      ASSERT_EQ(starts_in_two_pieces(*k, bytes, split), whole);
    }
  }
}

TEST(ByteKernels, SetFindersFindTheFirstByteInOrOutOfTheSet) {
  struct Case {
    std::string_view name;
    ByteSet set;
    char hit;    // a byte in the set, placed at every position in turn
    char other;  // the byte that fills the rest
  };
  const Case cases[] = {
      {"line ends", {kCr, kLf, kLf}, kLf, 'a'},
      {"NUL or 26", {'\0', kSub, kSub}, kSub, 'z'},
      {"NUL alone", {'\0', '\0', '\0'}, '\0', '\xff'},
      {"high bytes", {'\x80', '\xfe', '\xff'}, '\xfe', '\x7f'},
  };
  std::vector<std::size_t> lengths(301);
  for (std::size_t n = 0; n <= 300; ++n) lengths[n] = n;
  lengths.push_back(kLarge);
  for (const Case& c : cases) {
    for (const std::size_t length : lengths) {
      // No hit at all, then one at every position (near the ends and the
      // middle only, for the large run).
      std::vector<std::size_t> places{length};
      for (std::size_t at = 0; at < length; ++at) {
        if (length <= 300 || at < 40 || length - at < 40 || at % 65536 == 0) places.push_back(at);
      }
      const std::size_t alignments = length > 300 ? 2 : 64;
      for (std::size_t alignment = 0; alignment<alignments; alignment += length> 64 ? 7 : 1) {
        // Each place in turn takes the other byte, and gives it back after.
        Placed a(std::string(length, c.other), alignment);
        Placed b(std::string(length, c.hit), alignment);
        for (const std::size_t at : places) {
          if (at < length) {
            a.bytes()[at] = c.hit;
            b.bytes()[at] = c.other;
          }
          for (const Kernels* k : kernel_variants()) {
            const auto first_of = k->find_first_of(a.data(), a.end(), c.set) - a.data();
            const auto first_not_of = k->find_first_not_of(b.data(), b.end(), c.set) - b.data();
            if (first_of != static_cast<std::ptrdiff_t>(at) ||
                first_not_of != static_cast<std::ptrdiff_t>(at)) {
              FAIL() << c.name << " " << k->name << " length " << length << " alignment "
                     << alignment << " at " << at << ": first of " << first_of << ", first not of "
                     << first_not_of;
            }
          }
          if (at < length) {
            a.bytes()[at] = c.other;
            b.bytes()[at] = c.hit;
          }
        }
      }
    }
  }
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The finder's rule: fold the bytes first when asked, then look.
std::size_t rule_find(std::string_view hay, std::size_t limit, std::string_view text, bool fold) {
  std::string folded(hay);
  if (fold) std::transform(folded.begin(), folded.end(), folded.begin(), upper);
  const std::size_t at = folded.find(text);
  return at != std::string::npos && at < limit ? at : kNotFound;
}

TEST(ByteKernels, TheFinderFollowsTheRuleForEveryLengthAlignmentAndLimit) {
  std::mt19937 random(4);
  std::vector<std::size_t> lengths(301);
  for (std::size_t n = 0; n <= 300; ++n) lengths[n] = n;
  lengths.push_back(kLarge);
  for (const std::size_t length : lengths) {
    // Few letters, so that near misses are frequent and the candidates of the
    // first and last bytes often fail in the middle.
    const std::string hay = random_bytes(random, length, "abAB\0\xe1"sv);
    for (int round = 0; round < (length > 300 ? 4 : 12); ++round) {
      const std::size_t text_length =
          std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(length, 70))(random);
      const std::size_t from =
          std::uniform_int_distribution<std::size_t>(0, length - text_length)(random);
      std::string text = hay.substr(from, text_length);
      const bool fold = round % 2 == 1;
      if (fold) std::transform(text.begin(), text.end(), text.begin(), upper);
      // Sometimes a text of the hay's letters that may be nowhere in it.
      if (round % 3 == 2) text = random_bytes(random, text_length, fold ? "AB" : "abAB");
      const std::size_t limits[] = {0, 1, from, from + 1, length / 2, length, kNotFound};
      const std::size_t alignment = static_cast<std::size_t>(round) * 5 % 64;
      const Placed in(hay, alignment);
      for (const std::size_t limit : limits) {
        const std::size_t want = rule_find(hay, limit, text, fold);
        for (const Kernels* k : kernel_variants()) {
          SCOPED_TRACE(std::string(k->name) + " length " + std::to_string(length) + " text " +
                       std::to_string(text.size()) + " limit " + std::to_string(limit) +
                       (fold ? " folded" : ""));
          ASSERT_EQ(k->find_text(in.data(), in.size(), limit, text, fold), want);
        }
      }
    }
  }
}

TEST(ByteKernels, TheFoldTurnsOnlyAToZForEveryByte) {
  // Byte b at place 50 of a run of dots, looked for as a text of one byte, as
  // a text's first byte and as its last: each of those meets the vector
  // compare of every variant.
  for (int b = 0; b < 256; ++b) {
    std::string hay(80, '.');
    hay[49] = '#';
    hay[50] = static_cast<char>(b);
    hay[51] = '#';
    const Placed in(hay, 0);
    for (int c = 0; c < 256; ++c) {
      const char ch = static_cast<char>(c);
      const std::string texts[] = {std::string(1, ch), std::string{'#', ch}, std::string{ch, '#'}};
      for (const std::string& text : texts) {
        for (const bool fold : {false, true}) {
          const std::size_t want = rule_find(hay, kNotFound, text, fold);
          for (const Kernels* k : kernel_variants()) {
            const std::size_t got = k->find_text(in.data(), in.size(), kNotFound, text, fold);
            if (got != want) {
              FAIL() << k->name << ": byte " << b << ", text of " << text.size() << " with " << c
                     << (fold ? " folded" : "") << ": " << got << " instead of " << want;
            }
          }
        }
      }
    }
  }
}

TEST(ByteKernels, ATextAtTheVeryEndIsFoundAndOneCutShortIsNot) {
  const std::string_view text = "ZQXJ-NEEDLE";
  for (const std::size_t length : {text.size(), std::size_t{100}, std::size_t{4096}, kLarge}) {
    for (std::size_t alignment = 0; alignment < 64; alignment += 9) {
      std::string hay(length, 'x');
      hay.replace(length - text.size(), text.size(), text);
      const std::size_t at = length - text.size();
      // The same bytes with the text's last byte cut off.
      const std::string_view cut(hay.data(), length - 1);
      const Placed in(hay, alignment);
      const Placed short_in(cut, alignment);
      for (const Kernels* k : kernel_variants()) {
        SCOPED_TRACE(std::string(k->name) + " length " + std::to_string(length));
        EXPECT_EQ(k->find_text(in.data(), in.size(), kNotFound, text, false), at);
        EXPECT_EQ(k->find_text(in.data(), in.size(), at + 1, text, true), at);
        EXPECT_EQ(k->find_text(in.data(), in.size(), at, text, false), kNotFound);
        EXPECT_EQ(k->find_text(short_in.data(), short_in.size(), kNotFound, text, false),
                  kNotFound);
      }
    }
  }
}

}  // namespace
}  // namespace blv::viewer::bytes
