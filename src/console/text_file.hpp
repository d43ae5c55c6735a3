#pragma once
// The one open file of the program (file number 1): opened read-only, without
// blocking and close-on-exec, read at any offset with pread, never mapped, so
// it may grow, shrink or vanish while it is viewed. Offsets and lengths are
// 64-bit. What its bytes are as text (its lines) is the viewer's business.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

 private:
  int fd_ = -1;
};

// The operations on file number 1. Any of them but close_text while no file is
// open: "Bad file name or number"; open_text while one is: "File already open".
void open_text(std::string_view name);
void close_text();
// File number 1 itself, for the viewer's reads.
[[nodiscard]] TextFile& open_file();

}  // namespace blv::console
