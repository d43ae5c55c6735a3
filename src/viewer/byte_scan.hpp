#pragma once
// The one way from the viewer's loops into the byte kernels: each test is one
// call into the set that kernels() chose for this processor, which runs it in
// vector steps where the processor has them. The loops name the bytes they
// look for through the line-end rule (line_ends.hpp), which is built on these.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/byte_kernels.hpp"

namespace blv::viewer::bytes {

// The masks of p[0, 64); p must have 64 readable bytes.
[[nodiscard]] inline Masks64 masks64(const char* p) {
  return kernels().masks64(p);
}

// The line starts of data[0, size) as bits of words, up to the first 26:
// see Kernels::line_starts.
inline std::size_t line_starts(const char* data, std::size_t size, StartCarry& carry,
                               std::uint64_t* words) {
  return kernels().line_starts(data, size, carry, words);
}

// The bits set in words[0, count).
[[nodiscard]] inline std::uint64_t count_ones(const std::uint64_t* words, std::size_t count) {
  return kernels().count_ones(words, count);
}

// The first byte in [begin, end) that is in set, or end.
[[nodiscard]] inline const char* find_first_of(const char* begin, const char* end, ByteSet set) {
  return kernels().find_first_of(begin, end, set);
}

// The first byte in [begin, end) that is not in set, or end.
[[nodiscard]] inline const char* find_first_not_of(const char* begin, const char* end,
                                                   ByteSet set) {
  return kernels().find_first_not_of(begin, end, set);
}

// The first i < limit at which text occurs in hay[0, size), or kNotFound;
// fold: a to z in hay count as capitals, and text is in capitals.
[[nodiscard]] inline std::size_t find_text(const char* hay, std::size_t size, std::size_t limit,
                                           std::string_view text, bool fold) {
  return kernels().find_text(hay, size, limit, text, fold);
}

}  // namespace blv::viewer::bytes
