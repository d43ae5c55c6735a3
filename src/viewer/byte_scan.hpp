#pragma once
// The byte tests under the line index, the line cursor and the search, by
// the names those loops use: each is one call into the byte kernels, which
// run them in vector steps where the processor has them.

#include <cstddef>
#include <cstdint>

#include "viewer/byte_kernels.hpp"

namespace blv::viewer::bytes {

// p must have 64 readable bytes.
[[nodiscard]] inline Masks64 masks64(const char* p) {
  return kernels().masks64(p);
}

// The first byte in [begin, end) equal to a or b, or end.
[[nodiscard]] inline const char* find_either(const char* begin, const char* end, char a, char b) {
  return kernels().find_first_of(begin, end, {a, b, b});
}

// The first byte in [begin, end) that is none of a, b and c, or end.
[[nodiscard]] inline const char* find_none_of(const char* begin, const char* end, char a, char b,
                                              char c) {
  return kernels().find_first_not_of(begin, end, {a, b, c});
}

}  // namespace blv::viewer::bytes
