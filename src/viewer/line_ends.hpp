#pragma once
// The line-end rule, in one place for the line index, the line cursor and the
// search: a line ends at CR LF, at CR alone and at LF alone; character 0 is
// no part of a line's text; character 26 ends the text (nothing after it is
// read, and it belongs to no line); the end of the data ends the last line.
// The vector form of the rule (line starts 64 bytes at a time) is the byte
// kernels' starts64 and line_starts; these are its forms a byte at a time.

#include "viewer/byte_scan.hpp"

namespace blv::viewer::bytes {

// The bytes that end a line, and those that end a line's text: a line end,
// or the 26 that ends the data.
inline constexpr ByteSet kLineEnds{kCr, kLf, kLf};
inline constexpr ByteSet kTextEnds{kCr, kLf, kSub};
inline constexpr ByteSet kZero{'\0', '\0', '\0'};
inline constexpr ByteSet kNoText{kCr, kLf, '\0'};  // a line end, or character 0

// c (a byte, or -1 for none) ends a line.
[[nodiscard]] constexpr bool is_line_end(int c) {
  return c == kCr || c == kLf;
}
// c (a byte, or -1 for none) ends a line's text.
[[nodiscard]] constexpr bool ends_text(int c) {
  return is_line_end(c) || c == kSub;
}

// The length of the line end that the byte c begins (0 when c is none: a
// 26, or the end of the data, ends the text without a line end of its own).
// next() gives the byte after c, or -1; it is asked only after a CR.
template <typename NextByte>
[[nodiscard]] constexpr int line_end_length(int c, NextByte&& next) {
  if (c == kLf) return 1;
  if (c == kCr) return next() == kLf ? 2 : 1;
  return 0;
}

// A line starts at a byte at when the byte before it is a line feed, or a
// carriage return that at does not complete as CR LF.
[[nodiscard]] constexpr bool starts_line(int before, int at) {
  return before == kLf || (before == kCr && at != kLf);
}

// What the byte before a run says about a line start at the run's first byte,
// for starts64 and line_starts.
[[nodiscard]] constexpr StartCarry carry_after(char before) {
  StartCarry carry;
  carry.lf = before == kLf ? 1 : 0;
  carry.cr = before == kCr ? 1 : 0;
  return carry;
}
// The text's first byte starts line 1, as if a line feed came before it.
inline constexpr StartCarry kCarryAtStart{1, 0};

// The first byte in [begin, end) that ends a line, or end.
[[nodiscard]] inline const char* find_line_end(const char* begin, const char* end) {
  return find_first_of(begin, end, kLineEnds);
}
// The first byte in [begin, end) that ends a line's text, or end.
[[nodiscard]] inline const char* find_text_end(const char* begin, const char* end) {
  return find_first_of(begin, end, kTextEnds);
}
// The first byte in [begin, end) that is a character of a line's text (no
// line end and not character 0), or end.
[[nodiscard]] inline const char* find_character(const char* begin, const char* end) {
  return find_first_not_of(begin, end, kNoText);
}
// The first byte in [begin, end) that is not character 0, or end.
[[nodiscard]] inline const char* skip_zeros(const char* begin, const char* end) {
  return find_first_not_of(begin, end, kZero);
}

}  // namespace blv::viewer::bytes
