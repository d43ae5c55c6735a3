// The byte kernels, in every variant. The plain loops are the reference that
// the vector code must reproduce; the vector variants share the loops' edges
// (the last partial chunk, a 26, the tail of a search) through the small
// plain helpers at the top, so only the vector steps differ between them.
//
// The x86-64 variants are built with target attributes in this one file
// rather than in files compiled for AVX2, so no inline function of a shared
// header is ever emitted as AVX2 code and picked by the linker for a
// processor without it.

#include "viewer/byte_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/ascii.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define BLV_X86_KERNELS 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define BLV_NEON_KERNELS 1
#endif

namespace blv::viewer::bytes {
namespace {

// --- Shared edges ---------------------------------------------------------

constexpr char upper(char c) noexcept {
  return console::ascii_upper(c);
}

constexpr std::size_t low_bit(std::uint64_t bits) noexcept {
  return static_cast<std::size_t>(std::countr_zero(bits));
}

constexpr std::uint64_t below(std::size_t n) noexcept {
  return (std::uint64_t{1} << n) - 1;
}

// Stores the starts of the chunk at data offset at, whose masks are m; returns
// the offset of a 26 that ends the run there, or kNotFound.
inline std::size_t store_chunk(const Masks64& m, std::size_t at, std::size_t size,
                               StartCarry& carry, std::uint64_t* words) noexcept {
  const std::size_t valid = std::min<std::size_t>(64, size - at);
  std::uint64_t starts = starts64(m, carry);
  if (m.sub != 0 && low_bit(m.sub) < valid) {
    words[at / 64] = starts & below(low_bit(m.sub));
    return at + low_bit(m.sub);
  }
  if (valid < 64) {
    // The carry comes from the last byte that counts, not from the padding.
    starts &= below(valid);
    carry.lf = (m.lf >> (valid - 1)) & 1;
    carry.cr = (m.cr >> (valid - 1)) & 1;
  }
  words[at / 64] = starts;
  return kNotFound;
}

// The line starts of a variant whose masks need no target of their own, so
// the masks inline into this loop (the AVX2 variant writes the loop out).
template <Masks64 (*kMasks)(const char*) noexcept>
std::size_t line_starts_with(const char* data, std::size_t size, StartCarry& carry,
                             std::uint64_t* words) noexcept {
  StartCarry local = carry;  // a local, or it stays in memory: the words might alias it
  for (std::size_t at = 0; at < size; at += 64) {
    const std::size_t stop = store_chunk(kMasks(data + at), at, size, local, words);
    if (stop != kNotFound) return stop;
  }
  carry = local;
  return size;
}

constexpr bool in_set(char c, ByteSet set) noexcept {
  return c == set.a || c == set.b || c == set.c;
}

const char* first_of_plain(const char* begin, const char* end, ByteSet set) noexcept {
  for (const char* p = begin; p < end; ++p) {
    if (in_set(*p, set)) return p;
  }
  return end;
}

const char* first_not_of_plain(const char* begin, const char* end, ByteSet set) noexcept {
  for (const char* p = begin; p < end; ++p) {
    if (!in_set(*p, set)) return p;
  }
  return end;
}

template <bool kFold>
bool equal_at(const char* p, std::string_view text) noexcept {
  if constexpr (kFold) {
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (upper(p[k]) != text[k]) return false;
    }
    return true;
  } else {
    return std::memcmp(p, text.data(), text.size()) == 0;
  }
}

// The first i in [from, last_start) at which (non-empty) text occurs.
template <bool kFold>
std::size_t find_from(const char* hay, std::size_t from, std::size_t last_start,
                      std::string_view text) noexcept {
  for (std::size_t i = from; i < last_start; ++i) {
    if ((kFold ? upper(hay[i]) : hay[i]) == text[0] && equal_at<kFold>(hay + i, text)) return i;
  }
  return kNotFound;
}

// A substring finder of one variant, given the hits' possible starts.
using FindBelow = std::size_t (*)(const char* hay, std::size_t last_start,
                                  std::string_view text) noexcept;

template <FindBelow kExact, FindBelow kFolded>
std::size_t find_text_with(const char* hay, std::size_t size, std::size_t limit,
                           std::string_view text, bool fold) noexcept {
  if (text.empty()) return limit > 0 ? 0 : kNotFound;
  if (size < text.size()) return kNotFound;
  const std::size_t last_start = std::min(limit, size - text.size() + 1);
  return fold ? kFolded(hay, last_start, text) : kExact(hay, last_start, text);
}

// The vector finders: the next block of hay, from a start on, whose
// candidates (starts where the text's first and last bytes match) are in
// mask, at kBitsPerByte bits a start; a mask of 0 at the end of the blocks.
struct Candidates {
  std::size_t at;
  std::uint64_t mask;
};
using NextCandidates = Candidates (*)(const char* hay, std::size_t from, std::size_t last_start,
                                      std::string_view text) noexcept;

// The rest of the text is compared only at the candidates. The scan for them
// is a call of its own so that its constants stay in vector registers, which
// a call of the comparison in the same loop would make the compiler spill.
template <NextCandidates kNext, std::size_t kBlock, std::size_t kBitsPerByte, bool kFold>
std::size_t find_vector(const char* hay, std::size_t last_start, std::string_view text) noexcept {
  std::size_t i = 0;
  for (;;) {
    const Candidates found = kNext(hay, i, last_start, text);
    i = found.at;
    if (found.mask == 0) break;
    for (std::uint64_t mask = found.mask; mask != 0; mask &= mask - 1) {
      const std::size_t at = i + low_bit(mask) / kBitsPerByte;
      if (equal_at<kFold>(hay + at, text)) return at;
    }
    i += kBlock;
  }
  return find_from<kFold>(hay, i, last_start, text);
}

// --- Plain ----------------------------------------------------------------

[[gnu::always_inline]] inline Masks64 masks_plain(const char* p) noexcept {
  Masks64 m;
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == kLf) m.lf |= bit;
    if (p[i] == kCr) m.cr |= bit;
    if (p[i] == kSub) m.sub |= bit;
  }
  return m;
}

// Without the POPCNT instruction (x86-64 before AVX2 may lack it) the
// compiler calls a library routine for each word; elsewhere one instruction.
std::uint64_t count_ones_plain(const std::uint64_t* words, std::size_t count) noexcept {
  std::uint64_t ones = 0;
  for (std::size_t w = 0; w < count; ++w)
    ones += static_cast<std::uint64_t>(std::popcount(words[w]));
  return ones;
}

template <bool kFold>
std::size_t find_plain(const char* hay, std::size_t last_start, std::string_view text) noexcept {
  return find_from<kFold>(hay, 0, last_start, text);
}

constexpr Kernels kPlain{
    .name = "plain",
    .masks64 = masks_plain,
    .line_starts = line_starts_with<masks_plain>,
    .count_ones = count_ones_plain,
    .find_first_of = first_of_plain,
    .find_first_not_of = first_not_of_plain,
    .find_text = find_text_with<find_plain<false>, find_plain<true>>,
};

#if defined(BLV_X86_KERNELS)

// --- SSE2: every x86-64 processor has it ------------------------------------

std::uint64_t equal16(__m128i v, char c, int k) noexcept {
  const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
  return static_cast<std::uint64_t>(bits) << (16 * k);
}

[[gnu::always_inline]] inline Masks64 masks_sse2(const char* p) noexcept {
  Masks64 m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    m.lf |= equal16(v, kLf, k);
    m.cr |= equal16(v, kCr, k);
    m.sub |= equal16(v, kSub, k);
  }
  return m;
}

__m128i set_mask16(__m128i v, ByteSet set) noexcept {
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(set.a)),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(set.b))),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(set.c)));
}

template <bool kIn>
const char* find_set_sse2(const char* begin, const char* end, ByteSet set) noexcept {
  const char* p = begin;
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(set_mask16(v, set)));
    if (!kIn) mask ^= 0xffffU;
    if (mask != 0) return p + low_bit(mask);
  }
  return kIn ? first_of_plain(p, end, set) : first_not_of_plain(p, end, set);
}

__m128i fold16(__m128i v) noexcept {
  // a to z move to the bottom of the signed range, where one compare finds them.
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - 'a')));
  const __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_xor_si128(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
}

template <bool kFold>
unsigned match16(const char* p, std::size_t length, __m128i first, __m128i last) noexcept {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 1));
  if constexpr (kFold) {
    a = fold16(a);
    b = fold16(b);
  }
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
}

// Two vectors a step: one alone measured slower.
template <bool kFold>
[[gnu::noinline]] Candidates candidates_sse2(const char* hay, std::size_t from,
                                             std::size_t last_start,
                                             std::string_view text) noexcept {
  const __m128i first = _mm_set1_epi8(text.front());
  const __m128i last = _mm_set1_epi8(text.back());
  std::size_t i = from;
  for (; i + 32 <= last_start; i += 32) {
    const std::uint64_t mask =
        match16<kFold>(hay + i, text.size(), first, last) |
        (std::uint64_t{match16<kFold>(hay + i + 16, text.size(), first, last)} << 16);
    if (mask != 0) return {i, mask};
  }
  return {i, 0};
}

template <bool kFold>
constexpr FindBelow find_sse2 = find_vector<candidates_sse2<kFold>, 32, 1, kFold>;

constexpr Kernels kSse2{
    .name = "sse2",
    .masks64 = masks_sse2,
    .line_starts = line_starts_with<masks_sse2>,
    .count_ones = count_ones_plain,
    .find_first_of = find_set_sse2<true>,
    .find_first_not_of = find_set_sse2<false>,
    .find_text = find_text_with<find_sse2<false>, find_sse2<true>>,
};

// --- AVX2 -----------------------------------------------------------------

// BMI1, BMI2 and POPCNT come with every AVX2 processor; their bit
// instructions (andn, shifts without the count register, a count of ones
// without a library call) make the line-start loop measurably faster.
#define BLV_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

BLV_AVX2 std::uint64_t equal32x2(__m256i low, __m256i high, __m256i c) noexcept {
  const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, c)));
  const auto high_bits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, c)));
  return low_bits | (static_cast<std::uint64_t>(high_bits) << 32);
}

[[gnu::always_inline]] BLV_AVX2 inline Masks64 masks_avx2(const char* p) noexcept {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  Masks64 m;
  m.lf = equal32x2(low, high, _mm256_set1_epi8(kLf));
  m.cr = equal32x2(low, high, _mm256_set1_epi8(kCr));
  // A 26 is rare (it ends the data): one test of the 64 bytes, and its mask
  // only when there is one.
  const __m256i sub = _mm256_set1_epi8(kSub);
  const __m256i any_sub =
      _mm256_or_si256(_mm256_cmpeq_epi8(low, sub), _mm256_cmpeq_epi8(high, sub));
  if (!_mm256_testz_si256(any_sub, any_sub)) m.sub = equal32x2(low, high, sub);
  return m;
}

BLV_AVX2 std::size_t line_starts_avx2(const char* data, std::size_t size, StartCarry& carry,
                                      std::uint64_t* words) noexcept {
  StartCarry local = carry;  // see line_starts_with
  for (std::size_t at = 0; at < size; at += 64) {
    const std::size_t stop = store_chunk(masks_avx2(data + at), at, size, local, words);
    if (stop != kNotFound) return stop;
  }
  carry = local;
  return size;
}

BLV_AVX2 std::uint64_t count_ones_avx2(const std::uint64_t* words, std::size_t count) noexcept {
  std::uint64_t ones = 0;
  for (std::size_t w = 0; w < count; ++w)
    ones += static_cast<std::uint64_t>(std::popcount(words[w]));
  return ones;
}

template <bool kIn>
BLV_AVX2 const char* find_set_avx2(const char* begin, const char* end, ByteSet set) noexcept {
  const __m256i a = _mm256_set1_epi8(set.a);
  const __m256i b = _mm256_set1_epi8(set.b);
  const __m256i c = _mm256_set1_epi8(set.c);
  const char* p = begin;
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)), _mm256_cmpeq_epi8(v, c));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    if (!kIn) mask = ~mask;
    if (mask != 0) return p + low_bit(mask);
  }
  return kIn ? first_of_plain(p, end, set) : first_not_of_plain(p, end, set);
}

BLV_AVX2 __m256i fold32(__m256i v) noexcept {
  const __m256i shifted = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(128 - 'a')));
  const __m256i lower = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + 26)), shifted);
  return _mm256_xor_si256(v, _mm256_and_si256(lower, _mm256_set1_epi8(0x20)));
}

template <bool kFold>
[[gnu::noinline]] BLV_AVX2 Candidates candidates_avx2(const char* hay, std::size_t from,
                                                      std::size_t last_start,
                                                      std::string_view text) noexcept {
  const __m256i first = _mm256_set1_epi8(text.front());
  const __m256i last = _mm256_set1_epi8(text.back());
  std::size_t i = from;
  for (; i + 32 <= last_start; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + text.size() - 1));
    if constexpr (kFold) {
      a = fold32(a);
      b = fold32(b);
    }
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    if (mask != 0) return {i, mask};
  }
  return {i, 0};
}

template <bool kFold>
constexpr FindBelow find_avx2 = find_vector<candidates_avx2<kFold>, 32, 1, kFold>;

#undef BLV_AVX2

constexpr Kernels kAvx2{
    .name = "avx2",
    .masks64 = masks_avx2,
    .line_starts = line_starts_avx2,
    .count_ones = count_ones_avx2,
    .find_first_of = find_set_avx2<true>,
    .find_first_not_of = find_set_avx2<false>,
    .find_text = find_text_with<find_avx2<false>, find_avx2<true>>,
};

#endif  // BLV_X86_KERNELS

#if defined(BLV_NEON_KERNELS)

// --- NEON: every aarch64 processor has it -----------------------------------

uint8x16_t load16(const char* p) noexcept {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

uint8x16_t splat(char c) noexcept {
  return vdupq_n_u8(static_cast<std::uint8_t>(c));
}

// One bit a byte from four compare results (bytes of all ones or zeros):
// each byte keeps its own bit, then three pairwise adds gather them.
std::uint64_t bits64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) noexcept {
  static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  uint8x16_t sum = vpaddq_u8(vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights)),
                             vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights)));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

// Four bits a byte from one compare result: NEON has no byte mask move, and
// this narrowing shift is the cheapest stand-in.
std::uint64_t nibbles(uint8x16_t eq) noexcept {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(eq), 4)), 0);
}

constexpr std::uint64_t kNibbleTops = 0x8888888888888888ULL;

[[gnu::always_inline]] inline Masks64 masks_neon(const char* p) noexcept {
  const uint8x16_t v0 = load16(p);
  const uint8x16_t v1 = load16(p + 16);
  const uint8x16_t v2 = load16(p + 32);
  const uint8x16_t v3 = load16(p + 48);
  const uint8x16_t lf = splat(kLf);
  const uint8x16_t cr = splat(kCr);
  const uint8x16_t sub = splat(kSub);
  Masks64 m;
  m.lf = bits64(vceqq_u8(v0, lf), vceqq_u8(v1, lf), vceqq_u8(v2, lf), vceqq_u8(v3, lf));
  m.cr = bits64(vceqq_u8(v0, cr), vceqq_u8(v1, cr), vceqq_u8(v2, cr), vceqq_u8(v3, cr));
  const uint8x16_t s0 = vceqq_u8(v0, sub);
  const uint8x16_t s1 = vceqq_u8(v1, sub);
  const uint8x16_t s2 = vceqq_u8(v2, sub);
  const uint8x16_t s3 = vceqq_u8(v3, sub);
  if (vmaxvq_u8(vorrq_u8(vorrq_u8(s0, s1), vorrq_u8(s2, s3))) != 0) m.sub = bits64(s0, s1, s2, s3);
  return m;
}

template <bool kIn>
const char* find_set_neon(const char* begin, const char* end, ByteSet set) noexcept {
  const uint8x16_t a = splat(set.a);
  const uint8x16_t b = splat(set.b);
  const uint8x16_t c = splat(set.c);
  const char* p = begin;
  for (; end - p >= 16; p += 16) {
    const uint8x16_t v = load16(p);
    uint8x16_t hit = vorrq_u8(vorrq_u8(vceqq_u8(v, a), vceqq_u8(v, b)), vceqq_u8(v, c));
    if (!kIn) hit = vmvnq_u8(hit);
    const std::uint64_t mask = nibbles(hit);
    if (mask != 0) return p + low_bit(mask) / 4;
  }
  return kIn ? first_of_plain(p, end, set) : first_not_of_plain(p, end, set);
}

uint8x16_t fold_neon(uint8x16_t v) noexcept {
  const uint8x16_t lower = vcltq_u8(vsubq_u8(v, splat('a')), vdupq_n_u8(26));
  return veorq_u8(v, vandq_u8(lower, vdupq_n_u8(0x20)));
}

template <bool kFold>
[[gnu::noinline]] Candidates candidates_neon(const char* hay, std::size_t from,
                                             std::size_t last_start,
                                             std::string_view text) noexcept {
  const uint8x16_t first = splat(text.front());
  const uint8x16_t last = splat(text.back());
  std::size_t i = from;
  for (; i + 16 <= last_start; i += 16) {
    uint8x16_t a = load16(hay + i);
    uint8x16_t b = load16(hay + i + text.size() - 1);
    if constexpr (kFold) {
      a = fold_neon(a);
      b = fold_neon(b);
    }
    const std::uint64_t mask = nibbles(vandq_u8(vceqq_u8(a, first), vceqq_u8(b, last)));
    if (mask != 0) return {i, mask & kNibbleTops};
  }
  return {i, 0};
}

template <bool kFold>
constexpr FindBelow find_neon = find_vector<candidates_neon<kFold>, 16, 4, kFold>;

constexpr Kernels kNeon{
    .name = "neon",
    .masks64 = masks_neon,
    .line_starts = line_starts_with<masks_neon>,
    .count_ones = count_ones_plain,
    .find_first_of = find_set_neon<true>,
    .find_first_not_of = find_set_neon<false>,
    .find_text = find_text_with<find_neon<false>, find_neon<true>>,
};

#endif  // BLV_NEON_KERNELS

// The variants that this processor runs, slowest first.
struct Variants {
  std::array<const Kernels*, 3> list{};
  std::size_t count = 0;
};

Variants runnable() noexcept {
  Variants v;
  v.list[v.count++] = &kPlain;
#if defined(BLV_X86_KERNELS)
  v.list[v.count++] = &kSse2;
  // Harmless when the runtime has already filled in the processor's
  // features, needed when the first use comes from a static constructor.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2")) {
    v.list[v.count++] = &kAvx2;
  }
#endif
#if defined(BLV_NEON_KERNELS)
  v.list[v.count++] = &kNeon;
#endif
  return v;
}

}  // namespace

std::span<const Kernels* const> kernel_variants() noexcept {
  // Settled at the first call and constant from then on. A function-local
  // static rather than a global: its initialisation is safe when several
  // threads make the first call together, and no start-up order matters.
  static const Variants variants = runnable();
  return {variants.list.data(), variants.count};
}

const Kernels& kernels() noexcept {
  static const Kernels& fastest = *kernel_variants().back();
  return fastest;
}

}  // namespace blv::viewer::bytes
