#pragma once
// Where the bytes of the viewed text come from. The index, the line cursor,
// the search and the growth of a log read the text only through this seam, so
// a text that is not the file's own bytes (a compressed log, read as what it
// decompresses to) is viewed exactly as a plain file holding that text.
//
// Offsets are 0-based positions in the text, 64-bit.

#include <cstddef>
#include <cstdint>
#include <span>

namespace blv::viewer {

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Up to buffer.size() bytes of the text from offset; fewer at its end, 0
  // past it. Safe to call from several threads at once.
  [[nodiscard]] virtual std::size_t read_at(std::int64_t offset, std::span<char> buffer) const = 0;
  // The text's length as far as it is known now: a plain file's length; for
  // a text that is decoded, the length decoded so far (a lower bound until
  // length_known()). A read past it may still find text.
  [[nodiscard]] virtual std::int64_t length() const = 0;
  // True when length() is the whole text as it stands now (a plain file: always).
  [[nodiscard]] virtual bool length_known() const { return true; }
  // True when the text may grow while it is viewed (a log still written to).
  [[nodiscard]] virtual bool can_grow() const { return true; }

  // How much of the file itself has been read to reach the text offset, for
  // the loading box's percentage: for a plain file the offset and the
  // length; for a compressed one the compressed bytes consumed and the
  // compressed file's length.
  struct FileProgress {
    std::int64_t done = 0;
    std::int64_t length = 0;
  };
  [[nodiscard]] virtual FileProgress file_progress(std::int64_t text_offset) const {
    return {text_offset, length()};
  }

  // What a decoded text found wrong with its data, for the viewer to tell
  // once: the data stops short (a file cut off, or still being written), or
  // it is damaged. Either way the text ends where the data that decodes ends.
  enum class Damage { kNone, kStopsShort, kDamaged };
  [[nodiscard]] virtual Damage damage() const { return Damage::kNone; }
};

}  // namespace blv::viewer
