#pragma once
// Reads the file's lines for the display from a given line on. A row needs only
// the characters that it shows, so a line is read only as far as its window,
// and the next line is found through the index, never by reading a long line
// to its end; past the indexed lines it reads on to the end of the file.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/units.hpp"
#include "console/utf8.hpp"
#include "viewer/byte_source.hpp"
#include "viewer/line_index.hpp"

namespace blv::viewer {

// Long runs of character 0 that rows have met, kept while one file is viewed:
// character 0 is no part of a line's text, so a row must read past such a run
// to find its characters, and with this it does so once, not on every redraw.
class ZeroRuns {
 public:
  // The offset just past the known run that holds offset, or -1.
  [[nodiscard]] std::int64_t end_of_run_at(std::int64_t offset) const;
  // Remembers the run [begin, end) of 0-based offsets; a bounded number of them.
  void add(std::int64_t begin, std::int64_t end);

 private:
  std::map<std::int64_t, std::int64_t> runs_;  // begin -> end
};

class LineCursor {
 public:
  // Positioned at the start of line (1 <= line <= max(line_count, 1)).
  // zero_runs, when given, outlives the cursor and speeds up later redraws.
  LineCursor(const ByteSource& source, const LineIndex& index, std::int64_t line,
             ZeroRuns* zero_runs = nullptr);

  // True when the file has no data at the current line's start (its end, or a 26).
  [[nodiscard]] bool at_end() const;
  // The current line's characters (character 0 dropped) that take its cells
  // column (1-based) to column + width - 1, among the first few MiB of the
  // line (a row reads no further); then moves on to the next line. Read as
  // code page 437 a byte is a character of one cell; read as UTF-8 a
  // character takes its cells, and a wide one cut by either edge of the
  // window is a blank.
  [[nodiscard]] std::string read_window(console::ColumnCount column, console::ColumnCount width,
                                        console::Reading reading = console::Reading::kCp437);

 private:
  const ByteSource& source_;
  const LineIndex& index_;
  std::int64_t line_;
  std::int64_t start_;  // 1-based position of the current line's first byte
  ZeroRuns* zero_runs_;
  bool beyond_reach_ = false;  // a line ran past what a row reads, with no index to go on

  // How far a row's read of its line has come: the 0-based offset of the next
  // byte, the offset it may not reach, and where the next line starts once
  // the line's end has been seen (-1 before).
  struct Reach {
    std::int64_t at;
    std::int64_t limit;
    std::int64_t next;
  };
  // Appends the line's text (character 0 dropped) to text until it holds upto
  // bytes, the line ends or the limit is reached.
  void gather(std::string& text, std::size_t upto, Reach& reach) const;

  // The byte at the 0-based offset, or -1 past the end of the file. Bytes are
  // read a few thousand at a time, so consecutive short lines cost one read.
  [[nodiscard]] int byte_at(std::int64_t offset, std::size_t read_size = 16 * 1024) const;
  // The length of the line end at offset (0 at a 26 or the end of the data).
  [[nodiscard]] int line_end_after(std::int64_t offset) const;
  // The offset of the first byte that is not 0 from offset (which holds a 0)
  // on, or limit when the zeros reach it.
  [[nodiscard]] std::int64_t skip_zeros(std::int64_t offset, std::int64_t limit) const;
  // The offset of the first byte after the line end found from offset on
  // (a 26 or the end of the file: its offset), reading at most limit bytes; -1
  // when none lies within them.
  [[nodiscard]] std::int64_t next_line_from(std::int64_t offset, std::int64_t limit) const;
  mutable std::vector<char> cache_;
  mutable std::int64_t cache_offset_ = 0;
  mutable std::size_t cache_size_ = 0;
};

}  // namespace blv::viewer
