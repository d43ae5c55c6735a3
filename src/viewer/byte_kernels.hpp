#pragma once
// The byte kernels under the line index, the line cursor and the search, in
// one place: the line-end masks of 64 bytes, the line starts of a run of
// bytes and their count, the first byte in (or out of) a small set, and a substring finder
// that can fold a to z. Each comes as a plain loop and as vector code (SSE2
// and AVX2 on x86-64, NEON on aarch64); kernels() picks, once, the fastest
// set that the processor runs. The kernels only look at memory: they never
// throw, so nothing but a return ever crosses the dispatch.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace blv::viewer::bytes {

inline constexpr char kLf = '\n';
inline constexpr char kCr = '\r';
inline constexpr char kSub = 26;

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Bit i of each mask is set when byte i of the 64 is that byte.
struct Masks64 {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t sub = 0;
};

// What the byte before a run of 64 was, for the line starts at its first byte.
struct StartCarry {
  std::uint64_t lf = 0;  // 1 when it was a line feed
  std::uint64_t cr = 0;  // 1 when it was a carriage return
};

// Bit i is set when a line starts at byte i: after a line feed, or after a
// carriage return that no line feed follows (CR LF is one line end).
[[nodiscard]] constexpr std::uint64_t starts64(const Masks64& m, StartCarry& carry) noexcept {
  const std::uint64_t after_lf = (m.lf << 1) | carry.lf;
  const std::uint64_t after_cr = ((m.cr << 1) | carry.cr) & ~m.lf;
  carry.lf = m.lf >> 63;
  carry.cr = m.cr >> 63;
  return after_lf | after_cr;
}

// Up to three bytes; a smaller set names one of them twice.
struct ByteSet {
  char a;
  char b;
  char c;
};

// One set of kernels; every variant gives the same results on the same input.
struct Kernels {
  std::string_view name;

  // The masks of data[0, 64).
  Masks64 (*masks64)(const char* data) noexcept;

  // The line starts in data[0, size): bit j % 64 of words[j / 64] when a line
  // starts at j. carry holds the byte before data on entry and data's last
  // byte on return, so a run may be scanned in pieces split anywhere. data must
  // be readable up to size rounded up to 64; bytes past size never count.
  // Stops at the first 26: returns its index (no start at or after it is set,
  // and carry is then undefined), or size when there is none.
  std::size_t (*line_starts)(const char* data, std::size_t size, StartCarry& carry,
                             std::uint64_t* words) noexcept;

  // The bits set in words[0, count): the line starts that line_starts marked.
  std::uint64_t (*count_ones)(const std::uint64_t* words, std::size_t count) noexcept;

  // The first byte in [begin, end) that is (or is not) in set, or end.
  const char* (*find_first_of)(const char* begin, const char* end, ByteSet set) noexcept;
  const char* (*find_first_not_of)(const char* begin, const char* end, ByteSet set) noexcept;

  // The first i < limit at which text occurs in hay[0, size), or kNotFound.
  // fold: hay is upper-cased (a to z only) before the test, and text is then
  // expected in capitals. The empty text occurs at 0.
  std::size_t (*find_text)(const char* hay, std::size_t size, std::size_t limit,
                           std::string_view text, bool fold) noexcept;
};

// The fastest set that this processor runs, chosen at the first call.
[[nodiscard]] const Kernels& kernels() noexcept;

// Every set that this processor runs, the plain one first: for the tests,
// which hold each against the plain one, and for the benchmarks.
[[nodiscard]] std::span<const Kernels* const> kernel_variants() noexcept;

}  // namespace blv::viewer::bytes
