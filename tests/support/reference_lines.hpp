#pragma once
// The plain, byte-at-a-time reading of text lines that the line index, the
// line cursor and the search are compared with: CR LF, CR alone and LF alone end a line,
// character 0 is dropped, character 26 ends the file, and the end of the data
// ends the last line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blv::testing {

struct ReferenceLine {
  std::int64_t start;  // 1-based byte position of the line's first byte
  std::string text;
};

// The lines read from the 1-based position from on, at most most of them.
[[nodiscard]] inline std::vector<ReferenceLine> reference_lines(
    std::string_view bytes, std::int64_t from = 1, std::size_t most = SIZE_MAX) {
  std::vector<ReferenceLine> lines;
  std::size_t i = static_cast<std::size_t>(from - 1);
  while (i < bytes.size() && bytes[i] != '\x1a' && lines.size() < most) {
    ReferenceLine line{static_cast<std::int64_t>(i) + 1, {}};
    bool ended_file = false;
    for (;;) {
      if (i == bytes.size()) break;
      const char c = bytes[i];
      if (c == '\x1a') {
        ended_file = true;
        break;
      }
      ++i;
      if (c == '\n') break;
      if (c == '\r') {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (c != '\0') line.text += c;
    }
    lines.push_back(std::move(line));
    if (ended_file) break;
  }
  return lines;
}

}  // namespace blv::testing
