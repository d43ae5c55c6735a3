#pragma once
// The line index: where each line of the viewed file starts, exactly, in far
// less memory than one position per line, with no limit on the number of
// lines. Built once, in large blocks and on several threads, by a vectorised
// scan for the three bytes that matter (CR, LF and 26). Lines end at CR LF, at
// CR alone and at LF alone; a 26 ends the file.
//
// Positions are 1-based byte positions, line numbers 1-based, both 64-bit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "viewer/byte_source.hpp"

namespace blv::viewer {

struct IndexOptions {
  int threads = 0;                   // 0: as many as the process may use, for large files
  std::size_t block_size = 4 << 20;  // bytes a block
  // How often progress is called while blocks complete.
  std::chrono::microseconds progress_every{5000};
  // The stretches of the file whose line starts are counted double in length
  // when there would be more of them than this (the index's memory is about
  // two bytes each): 4 MiB at most up to 64 GiB files, whose stretches are
  // then 32 KiB long, and 2 bytes per 32 KiB past that.
  std::int64_t most_stretches = std::int64_t{2} << 20;
  // How far an extension may read past the length a source reports as
  // whole: a file of the kernel's (/proc, /sys) says it is empty, or shorter
  // than it is, and some of them never end. A source whose length is not
  // known yet (a text still being decoded) is read to its end.
  std::int64_t past_length = std::int64_t{64} << 20;
  // The build and an extension stop once the index holds this many complete
  // lines, and keep them alone (the index is then not complete, unless the
  // text has no more).
  std::int64_t most_lines = std::numeric_limits<std::int64_t>::max();
};

class LineIndex {
 public:
  LineIndex();
  LineIndex(LineIndex&&) noexcept;
  LineIndex& operator=(LineIndex&&) noexcept;
  ~LineIndex();

  [[nodiscard]] std::int64_t line_count() const;
  // The true position of the first byte of line (1 <= line <= line_count).
  // Reads at most a bounded stretch of the file, whatever the lines' lengths.
  [[nodiscard]] std::int64_t line_start(std::int64_t line, const ByteSource& source) const;
  // The position just past the end of the last indexed line (its line end
  // included), where indexing stopped.
  [[nodiscard]] std::int64_t end_position() const;
  // True when indexing reached the end of the file's data (it was not stopped).
  [[nodiscard]] bool complete() const;
  // The indexed line that holds the byte at position (end_position() and past
  // it: line_count()).
  [[nodiscard]] std::int64_t line_at(std::int64_t position, const ByteSource& source) const;
  // Extends a complete index over what the text holds past its end now (a
  // log that has grown, or a file that says it is shorter than it is): in
  // blocks, as the build reads, with the line numbers going on, and reading
  // up to options.past_length past a length the source reports as whole. progress is
  // called as for build_index. True when the end of the data was reached (or
  // the index ended at a 26, after which nothing counts). False when progress
  // or the bound stopped it: the lines read are kept (never fewer than
  // before), the index is no longer complete, and it is not extended again.
  // An index that was not complete is left as it is (false). A file that
  // shrank keeps its index.
  bool extend(const ByteSource& source,
              const std::function<bool(std::int64_t bytes_done)>& progress,
              IndexOptions options = {});
  // Memory the index holds, for the benchmarks.
  [[nodiscard]] std::size_t memory_bytes() const;

  struct Data;

 private:
  explicit LineIndex(std::unique_ptr<Data> data);
  // Keeps the first lines lines alone, when there are more.
  void keep_first(std::int64_t lines, const ByteSource& source);
  friend LineIndex build_index(const ByteSource&, const std::function<bool(std::int64_t)>&,
                               IndexOptions);
  std::unique_ptr<Data> data_;
};

// Indexes the text from its start: to the length the source reports, or,
// while the source does not know its length yet, on until a read comes back
// short. The index, the line cursor and the search take the text through
// source alone. progress(bytes_done) is called on the
// calling thread after the first block, then every progress_every while
// blocks complete or the wait for one lasts, and once at the end, with the
// number of bytes from the text's start that are indexed; when it returns
// false the indexing stops and the lines indexed so far are kept.
[[nodiscard]] LineIndex build_index(const ByteSource& source,
                                    const std::function<bool(std::int64_t bytes_done)>& progress,
                                    IndexOptions options = {});

}  // namespace blv::viewer
