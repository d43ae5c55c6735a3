#pragma once
// The one open file of the program (file number 1): opened read-only, without
// blocking and close-on-exec, read through a buffer with pread, never mapped,
// so it may grow, shrink or vanish while it is viewed. Positions and lengths
// are 64-bit byte positions counted from 1.
//
// A line ends at CR LF, at CR alone and at LF alone; character 0 is dropped
// from a line's text; character 26 ends the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace blv::console {

class TextFile {
 public:
  // Opens the entry that a capitalised name stands for (the entry of exactly
  // that name, else the first in listing order equal to it without regard to
  // case). Failures are error stops with the messages of the error table.
  explicit TextFile(std::string_view name);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // Up to buffer.size() bytes from the 0-based offset; fewer at the end of the
  // file, 0 past it. Safe to call from several threads at once.
  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const;
  // The length in bytes now.
  [[nodiscard]] std::int64_t length() const;

  // The next line's text; "Input past end of file" when at_end().
  [[nodiscard]] std::string read_line();
  // Nothing left to read: the position is at the end of the file or at a 26.
  [[nodiscard]] bool at_end();
  // The next read starts at byte position (1 is the first byte); below 1:
  // "Bad record number". Past the end makes at_end() true.
  void seek_to(std::int64_t position);
  // The 1-based position of the next byte to read.
  [[nodiscard]] std::int64_t position() const { return position_; }

 private:
  // Makes the byte at position_ available in buffer_; false at the end of the file.
  bool fill();

  int fd_ = -1;
  std::int64_t position_ = 1;
  std::int64_t buffer_start_ = 1;  // position of buffer_[0]
  std::vector<char> buffer_;
  std::size_t buffer_size_ = 0;  // valid bytes in buffer_
  bool ended_ = false;           // a 26 was read: nothing after it is ever read
};

// The operations on file number 1. Any of them but close_text while no file is
// open: "Bad file name or number"; open_text while one is: "File already open".
void open_text(std::string_view name);
[[nodiscard]] std::string read_line();
[[nodiscard]] bool at_end();
void seek_to(std::int64_t position);
[[nodiscard]] std::int64_t file_length();
void close_text();
// File number 1 itself, for the viewer's block reads.
[[nodiscard]] TextFile& open_file();

}  // namespace blv::console
