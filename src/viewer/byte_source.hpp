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

  // Up to buffer.size() bytes of the text from offset. Fewer only where the
  // text ends as it stands now (a source that decodes as it goes decodes on
  // until the buffer is full or its data ends), 0 at or past that end, so a
  // short read always says where the text ends. Safe to call from several
  // threads at once. A failed read of the file beneath is an error stop.
  [[nodiscard]] virtual std::size_t read_at(std::int64_t offset, std::span<char> buffer) const = 0;

  // The text's length as far as it is known now: a plain file's length; for
  // a text that is decoded, the length decoded so far. Reads past it may
  // still find text: until length_known() it is only a lower bound that grows
  // as reads go on, and a file of the kernel's (/proc, /sys) may say it is
  // shorter than it is. Safe to call from several threads at once.
  [[nodiscard]] virtual std::int64_t length() const = 0;

  // True when length() is the whole text as it stands now, so that reading
  // may stop there (a plain file: always, though it may grow later). False
  // while a first pass has not yet reached the end of a decoded text: the
  // index then reads on until a read comes back short.
  [[nodiscard]] virtual bool length_known() const { return true; }

  // True when the text may grow while it is viewed (a log still written to):
  // the keys that reach for the end then extend the index over what was added.
  [[nodiscard]] virtual bool can_grow() const { return true; }

  // True when a read far from the last costs about what a read in order
  // does, so that several threads may share out a long range. A text that
  // decodes only from its start (one xz block, one zstd frame) is read best
  // once, in order, by one thread.
  [[nodiscard]] virtual bool reads_anywhere() const { return true; }

  // How much of the file itself has been read to reach the text offset, for
  // the loading box's percentage: done is the 0-based offset in the file
  // that the text up to text_offset comes from (the next byte to read), and
  // length the file's length. For a plain file the offset itself and the
  // length; for a compressed one the compressed bytes consumed and the
  // compressed file's length. Called on the calling thread of the index, with
  // text offsets that never go back.
  struct FileProgress {
    std::int64_t done = 0;
    std::int64_t length = 0;
  };
  [[nodiscard]] virtual FileProgress file_progress(std::int64_t text_offset) const {
    return {text_offset, length()};
  }

  // The stretch of text that readers on several threads do best to take
  // whole, each from a multiple of it: for a decoded text, the spacing of
  // the points where a decoding can start, so that each reader starts at
  // one. 0 when any stretch reads as fast as another.
  [[nodiscard]] virtual std::int64_t read_stretch() const { return 0; }

  // What a decoded text found wrong with its data, for the viewer to tell
  // once: the data stops short (a file cut off, or still being written), or
  // it is damaged. Either way the text ends where the data that decodes ends.
  enum class Damage { kNone, kStopsShort, kDamaged };
  [[nodiscard]] virtual Damage damage() const { return Damage::kNone; }
};

}  // namespace blv::viewer
