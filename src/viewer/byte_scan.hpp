#pragma once
// The byte tests under the line index, the line cursor and the search: which
// of 64 bytes are line feeds, carriage returns or 26, and where the next byte
// of a small set lies. SSE2 on x86-64 (every such processor has it), plain
// loops elsewhere; the loops that use them then run at memory speed.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blv::viewer::bytes {

inline constexpr char kLf = '\n';
inline constexpr char kCr = '\r';
inline constexpr char kSub = 26;

// Bit i of each mask is set when byte i of the 64 is that byte.
struct Masks64 {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t sub = 0;
};

// p must have 64 readable bytes.
[[nodiscard]] inline Masks64 masks64(const char* p) {
  Masks64 m;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i sub = _mm_set1_epi8(kSub);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = [&](__m128i c) {
      return static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))))
             << (16 * k);
    };
    m.lf |= bits(lf);
    m.cr |= bits(cr);
    m.sub |= bits(sub);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == kLf) m.lf |= bit;
    if (p[i] == kCr) m.cr |= bit;
    if (p[i] == kSub) m.sub |= bit;
  }
#endif
  return m;
}

// What the byte before a run of 64 was, for the line starts at its first byte.
struct StartCarry {
  std::uint64_t lf = 0;  // 1 when it was a line feed
  std::uint64_t cr = 0;  // 1 when it was a carriage return
};

// Bit i is set when a line starts at byte i: after a line feed, or after a
// carriage return that no line feed follows (CR LF is one line end).
[[nodiscard]] inline std::uint64_t starts64(const Masks64& m, StartCarry& carry) {
  const std::uint64_t after_lf = (m.lf << 1) | carry.lf;
  const std::uint64_t after_cr = ((m.cr << 1) | carry.cr) & ~m.lf;
  carry.lf = m.lf >> 63;
  carry.cr = m.cr >> 63;
  return after_lf | after_cr;
}

// The first byte in [begin, end) equal to a or b, or end.
[[nodiscard]] inline const char* find_either(const char* begin, const char* end, char a, char b) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
}

// The first byte in [begin, end) that is none of a, b and c, or end.
[[nodiscard]] inline const char* find_none_of(const char* begin, const char* end, char a, char b,
                                              char c) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in_set = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                        _mm_cmpeq_epi8(v, vc));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(in_set)) ^ 0xffffU;
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  for (; p < end; ++p) {
    if (*p != a && *p != b && *p != c) return p;
  }
  return end;
}

}  // namespace blv::viewer::bytes
