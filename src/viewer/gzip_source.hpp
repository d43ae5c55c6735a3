#pragma once
// A gzip file viewed as the text it decompresses to.
//
// The first pass decodes the file from its start on a thread of its own, a
// little ahead of the reads that follow it in order (the index counting one
// block while the next is decoded), and records access points as it goes.
// Every other read decodes from the nearest point before it, on the calling
// thread with a decoder of its own, so reads from several threads run in
// parallel; a read that goes on where a parked decoder stopped continues it.
//
// Memory is flat whatever the text's length: the points are thinned, every
// other one dropped and the spacing doubled, when there would be more than a
// fixed number of them, and each is kept compressed; the parked decoders are
// a fixed number too.
//
// The text's length is known once the first pass has ended and the file
// holds nothing it has not taken in; a file that grows (a member appended, or
// one still being written) is decoded on by the reads that reach past it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "console/text_file.hpp"
#include "viewer/byte_source.hpp"

namespace blv::viewer {

struct GzipOptions {
  // Text between points at the start (a power of two: the points lie on its
  // multiples, and on those of the doubled spacing after a thinning).
  std::int64_t first_spacing = std::int64_t{4} << 20;
  std::size_t most_points = 128;   // the spacing doubles past this
  std::size_t chunk = 256 * 1024;  // text the first pass decodes at a time
  std::size_t ahead = 512 * 1024;  // how far the first pass runs ahead of the reads in order
  std::size_t most_decoders = 10;  // parked decoders kept for reads that go on
  // The first pass decodes on a thread of its own, beside the reads that
  // count its lines. Without one (on a single CPU, where a thread would only
  // add switches and a copy) the reads at the decoded end decode on
  // themselves, a long one straight into its buffer.
  bool first_pass_thread = true;
};

class GzipSource final : public ByteSource {
 public:
  // file outlives the source and holds gzip data (gz::is_gzip).
  explicit GzipSource(const console::TextFile& file, GzipOptions options = {});
  ~GzipSource() override;

  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override;
  [[nodiscard]] std::int64_t length() const override;
  [[nodiscard]] bool length_known() const override;
  [[nodiscard]] FileProgress file_progress(std::int64_t text_offset) const override;
  [[nodiscard]] Damage damage() const override;
  // The points' spacing.
  [[nodiscard]] std::int64_t read_stretch() const override;

  // Memory the source holds now, and the points it keeps, for the benchmarks
  // and the tests.
  [[nodiscard]] std::size_t memory_bytes() const;
  [[nodiscard]] std::size_t point_count() const;

  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

}  // namespace blv::viewer
