#pragma once
// The text of a compressed file, read as a byte source. A format says where
// decoding may start afresh (a bzip2 block, an xz block, a zstd frame: its
// restart points) and how to decode from one; this class does the rest for
// every format: the first pass, which decodes the file once from its start
// as the reads ask for it and records restart points as it passes them, a
// small cache of decoded stretches, and every later read, which decodes from
// the nearest restart point before it (or goes on with a decoder already
// there).
//
// Memory is flat: the cache and the decoders kept are bounded in number (the
// cache by the readers at work at once), and the restart points are thinned
// (every other one dropped) whenever they pass a fixed count, so nothing is
// held per byte of text. Where a format restarts
// only at the file's start (one xz block, one zstd frame), a read behind the
// cache decodes from the start again.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "console/text_file.hpp"
#include "viewer/byte_source.hpp"

namespace blv::viewer {

// Why the text ended before the file's data did: kStopsShort when the data
// stops short (a file cut off, or one still being written), kDamaged when it
// cannot be decoded past some point.
using Damage = ByteSource::Damage;

// A place where decoding can start afresh.
struct RestartPoint {
  std::int64_t where = 0;  // the format's own name for the place (a bit or byte offset)
  std::int64_t text = 0;   // the offset in the text of the first byte decoded from it
  std::int64_t file = 0;   // bytes of the compressed file read up to it
};

// One decoding of the text, forward from a restart point.
class DecodeRun {
 public:
  DecodeRun() = default;
  DecodeRun(const DecodeRun&) = delete;
  DecodeRun& operator=(const DecodeRun&) = delete;
  virtual ~DecodeRun() = default;

  // Up to out.size() more bytes of the text; 0 only where the text ends (its
  // end, or damage: see damage()). A call never decodes past a restart point,
  // so that restart() can name each one the run passes.
  [[nodiscard]] virtual std::size_t decode(std::span<char> out) = 0;
  [[nodiscard]] virtual Damage damage() const = 0;
  // Bytes of the compressed file read so far.
  [[nodiscard]] virtual std::int64_t file_position() const = 0;
  // The restart point's `where` when the run stands exactly at one (between
  // two units that decode independently), else -1.
  [[nodiscard]] virtual std::int64_t restart() const = 0;
  // Said when the run reads on past all the text decoded before, in order
  // (the first pass): a format whose units decode independently may decode
  // the next ones on other threads meanwhile.
  virtual void read_ahead() {}
};

class Codec {
 public:
  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  virtual ~Codec() = default;
  // The restart point at the start of the file's data.
  [[nodiscard]] virtual std::int64_t first() const { return 0; }
  // A decoding from a restart point that one of its runs named (or first()).
  [[nodiscard]] virtual std::unique_ptr<DecodeRun> start(std::int64_t where) const = 0;
};

// The codec of a format whose runs are made from the file and a restart point alone.
template <typename Run>
class RunCodec final : public Codec {
 public:
  explicit RunCodec(const console::TextFile& file) : file_(file) {}
  [[nodiscard]] std::unique_ptr<DecodeRun> start(std::int64_t where) const override {
    return std::make_unique<Run>(file_, where);
  }

 private:
  const console::TextFile& file_;
};

struct DecodedLimits {
  std::size_t stretch = 256 * 1024;  // bytes of text a cache entry holds
  // Cache entries (the first stretch of the text is kept always), and three
  // more for each reader beyond the first that decodes at the same time.
  std::size_t stretches = 16;
  std::size_t most_points = 4096;  // restart points kept before they are thinned
  // Decoders kept between reads: enough for each thread that shares out a
  // long range to go on with its own.
  std::size_t idle_runs = 9;
};

class DecodedSource final : public ByteSource {
 public:
  DecodedSource(const console::TextFile& file, std::unique_ptr<Codec> codec,
                DecodedLimits limits = {});
  ~DecodedSource() override;

  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override;
  [[nodiscard]] std::int64_t length() const override;
  [[nodiscard]] bool length_known() const override;
  // A compressed file still being written is read on past where its data
  // stopped short, once it holds more.
  [[nodiscard]] bool can_grow() const override { return true; }
  [[nodiscard]] FileProgress file_progress(std::int64_t text_offset) const override;
  // Once the whole text has been decoded and it restarts at more places than
  // its start: stretches eight times the points' mean spacing (a power of
  // two, 8 MiB at least), so that a reader that takes one whole decodes at
  // most an eighth more than it reads. Until then, or where a stretch would
  // be most of the text, reads are not to be shared out.
  [[nodiscard]] bool reads_anywhere() const override;
  [[nodiscard]] std::int64_t read_stretch() const override;

  // Why the text ends where it does, as far as the first pass has gone.
  [[nodiscard]] Damage damage() const override;
  // True when the text can be started at more places than its start.
  [[nodiscard]] bool random_access() const;

 private:
  struct Stretch {
    std::int64_t start = -1;  // text offset; -1: empty
    std::vector<char> bytes;
    std::uint64_t used = 0;  // when it was last read, for the eviction
  };
  struct Idle {
    std::unique_ptr<DecodeRun> run;
    std::int64_t text = 0;  // where the run stands in the text
  };

  // Copies what the cache holds at offset; 0 when it holds nothing there.
  std::size_t from_cache(std::int64_t offset, std::span<char> buffer) const;
  // Decodes the stretch that begins at start into the cache (lock held on
  // entry and on return; released while decoding).
  void fill_stretch(std::int64_t start, std::unique_lock<std::mutex>& lock) const;
  void add_point(const RestartPoint& point) const;
  void keep_stretch(std::int64_t start, std::vector<char>& bytes) const;
  [[nodiscard]] bool ended_at(std::int64_t offset) const;

  const console::TextFile& file_;
  std::unique_ptr<Codec> codec_;
  DecodedLimits limits_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<RestartPoint> points_;  // by text offset, the first at 0
  mutable std::int64_t point_gap_ = 0;        // the least text between two points kept
  mutable std::vector<Stretch> cache_;
  mutable std::uint64_t clock_ = 0;
  mutable std::vector<Idle> idle_;
  mutable std::vector<std::int64_t> filling_;  // stretches being decoded now
  mutable bool ahead_busy_ = false;            // a decode past known_ is running
  mutable std::int64_t known_ = 0;             // text the first pass has decoded
  mutable std::int64_t known_file_ = 0;        // compressed bytes read to reach known_
  mutable bool finished_ = false;              // known_ is where the text ends
  mutable Damage damage_ = Damage::kNone;
  mutable std::int64_t file_length_at_end_ = 0;  // the file's length when the data stopped short
};

// The text of the file as codec decodes it, or null when its data does not
// decode from the start (a file whose first bytes only look like the format's
// magic number is then read as its bytes). Data that is cut off before any
// text still counts as the format's: its text is empty, and damage() says so.
[[nodiscard]] std::unique_ptr<DecodedSource> open_decoded(const console::TextFile& file,
                                                          std::unique_ptr<Codec> codec,
                                                          DecodedLimits limits = {});

}  // namespace blv::viewer
