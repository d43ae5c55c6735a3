// The line index: for every stretch of the file (4 KiB, or a power of two up
// to 32 KiB for very large files) the number of lines that start in it, two
// bytes a stretch, with the running total kept once every 1024 stretches.
// Any line start is then found by adding up at most 1024 small numbers and
// scanning one stretch, whatever the lines' lengths. The index costs 2 bytes
// a stretch (0.03 to 0.06 byte a line on an ordinary log, at most 4 MiB for
// a file up to 64 GiB); it grows by whole pages and never moves what it
// holds, and once it holds more stretches than its budget they become twice
// as long, added up in place.
//
// The build reads the file in blocks on several threads. A worker turns its
// block into the counts of its stretches directly, so the calling thread only
// adds them on in block order (where the prefix that a stop keeps is known)
// and reports progress on a clock.

#include "viewer/line_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <span>
#include <vector>

#include "viewer/block_pipeline.hpp"
#include "viewer/line_ends.hpp"

namespace blv::viewer {

namespace {

// The smallest stretch, the unit in which the workers count: a multiple of 64.
constexpr std::int64_t kFineStretch = 4096;
constexpr int kFineStretchBits = 12;
// Stretches grow to at most 32 KiB, so a count always fits in 16 bits.
constexpr int kMostStretchDoublings = 3;
constexpr std::size_t kPageEntries = 1024;
// Files below this size are indexed on the calling thread alone.
constexpr std::int64_t kSmallFile = std::int64_t{8} << 20;
// A worker reads its block in pieces of this size, small enough to stay in
// the processor's cache between the read and the scan.
constexpr std::size_t kPieceSize = 128 * 1024;
// The results in flight are a few KiB each; a deep window keeps the workers
// from ever waiting for the calling thread.
constexpr std::size_t kBlocksInFlightPerThread = 8;

static_assert(kFineStretch == std::int64_t{1} << kFineStretchBits);
static_assert((kFineStretch << kMostStretchDoublings) <= std::numeric_limits<std::uint16_t>::max());
static_assert(kPieceSize % kFineStretch == 0);

std::size_t round_up_64(std::size_t n) {
  return (n + 63) / 64 * 64;
}

// One block, scanned.
struct BlockScan {
  std::int64_t offset = 0;
  std::int64_t size = 0;         // bytes scanned: up to the first 26, or as many as were read
  bool data_ended = false;       // a 26, or the end of the file, lies in the block
  std::int64_t starts = 0;       // line starts in the block
  std::int64_t last_start = -1;  // the offset of the last of them
  // Line starts in each fine stretch, from the one that holds offset on.
  std::vector<std::uint16_t> counts;
};

// A worker's buffers, kept from block to block.
struct Scratch {
  std::vector<char> piece;
  std::vector<std::uint64_t> words;
};

// What the byte before offset says about a line start at offset. The file's
// first byte starts line 1, as if a line feed came before it.
bytes::StartCarry carry_before(const ByteSource& source, std::int64_t offset) {
  if (offset == 0) return bytes::kCarryAtStart;
  char before = 0;
  if (source.read_at(offset - 1, std::span<char>(&before, 1)) == 1)
    return bytes::carry_after(before);
  return {};
}

// Adds the line-start words of a piece that begins at offset (a multiple of
// 64) to the block's counts.
void count_words(std::span<const std::uint64_t> words, std::int64_t offset, BlockScan& out) {
  const std::int64_t first_fine = out.offset >> kFineStretchBits;
  std::size_t w = 0;
  while (w < words.size()) {
    const std::int64_t at = offset + static_cast<std::int64_t>(w * 64);
    const std::int64_t fine = at >> kFineStretchBits;
    const auto to_next = static_cast<std::size_t>(((fine + 1) << kFineStretchBits) - at) / 64;
    const std::size_t end = std::min(words.size(), w + to_next);
    // The kernels count with the popcnt instruction where there is one (it is
    // not in the x86-64 baseline, where std::popcount is a library call a word).
    const auto sum = static_cast<int>(bytes::count_ones(words.data() + w, end - w));
    w = end;
    auto& count = out.counts[static_cast<std::size_t>(fine - first_fine)];
    count = static_cast<std::uint16_t>(count + sum);
    out.starts += sum;
  }
  for (std::size_t k = words.size(); k-- > 0;) {
    if (words[k] != 0) {
      out.last_start =
          offset + static_cast<std::int64_t>(k * 64) + (63 - std::countl_zero(words[k]));
      break;
    }
  }
}

// Scans want bytes from offset. A block that does not start on a multiple of
// 64 (an index extended from where its data ended) is read from the multiple
// before it, and the line starts before offset, counted already, are dropped.
void scan_block(const ByteSource& source, std::int64_t offset, std::size_t want, Scratch& scratch,
                BlockScan& out) {
  out.offset = offset;
  out.size = 0;
  out.data_ended = false;
  out.starts = 0;
  out.last_start = -1;
  const std::int64_t aligned = offset / 64 * 64;
  const auto skip = static_cast<std::size_t>(offset - aligned);
  const std::size_t total = want + skip;
  const std::int64_t first_fine = aligned >> kFineStretchBits;
  const std::int64_t last_fine =
      (offset + static_cast<std::int64_t>(std::max<std::size_t>(want, 1)) - 1) >> kFineStretchBits;
  out.counts.assign(static_cast<std::size_t>(last_fine - first_fine + 1), 0);

  bytes::StartCarry carry = carry_before(source, aligned);
  scratch.piece.resize(kPieceSize + 64);
  scratch.words.resize(kPieceSize / 64);
  std::size_t done = 0;
  while (done < total) {
    const std::size_t asked = std::min(kPieceSize, total - done);
    const std::int64_t at = aligned + static_cast<std::int64_t>(done);
    const std::size_t got = source.read_at(at, std::span<char>(scratch.piece.data(), asked));
    std::fill(scratch.piece.begin() + static_cast<std::ptrdiff_t>(got),
              scratch.piece.begin() + static_cast<std::ptrdiff_t>(round_up_64(got)), '\0');
    // The index of the first 26, or got when there is none (the words then
    // stop short of it).
    const std::size_t scanned =
        bytes::line_starts(scratch.piece.data(), got, carry, scratch.words.data());
    const std::size_t words = round_up_64(scanned) / 64;
    if (done == 0 && skip > 0 && words > 0) scratch.words[0] &= ~((std::uint64_t{1} << skip) - 1);
    count_words(std::span<const std::uint64_t>(scratch.words.data(), words), at, out);
    out.size = static_cast<std::int64_t>(std::max(done + scanned, skip) - skip);
    if (scanned < got || got < asked) {
      out.data_ended = true;
      break;
    }
    done += got;
  }
}

// The stretch counts, in pages that never move once made.
class StretchCounts {
 public:
  // Room for the page pointers of a file of length bytes; the stretches
  // start at their smallest and double as the counts pass most_entries.
  StretchCounts(std::int64_t length, std::int64_t most_entries)
      : most_entries_(std::max<std::int64_t>(most_entries, 1)) {
    int doublings = 0;
    while (doublings < kMostStretchDoublings &&
           (length >> (kFineStretchBits + doublings)) >= most_entries_) {
      ++doublings;
    }
    pages_.reserve(static_cast<std::size_t>(
        (length >> (kFineStretchBits + doublings)) / static_cast<std::int64_t>(kPageEntries) + 1));
  }

  [[nodiscard]] std::int64_t stretch_bytes() const { return kFineStretch << shift_; }
  [[nodiscard]] std::int64_t entries() const { return entries_; }

  // Adds count starts to the stretch that holds fine stretch fine, which lies
  // at or after every one added before.
  void add(std::int64_t fine, int count) {
    while ((fine >> shift_) >= most_entries_ && shift_ < kMostStretchDoublings) coarsen();
    const std::int64_t entry = fine >> shift_;
    while (entries_ <= entry) {
      if (entries_ % static_cast<std::int64_t>(kPageEntries) == 0) {
        pages_.push_back(std::make_unique<Page>());
        pages_.back()->before = total_;
      }
      ++entries_;
    }
    std::uint16_t& slot = at(entry);
    slot = static_cast<std::uint16_t>(slot + count);
    total_ += count;
  }

  // The stretch in which start n (1 <= n <= the starts added) lies, and the
  // starts before that stretch.
  struct Place {
    std::int64_t stretch = 0;
    std::int64_t before = 0;
  };
  [[nodiscard]] Place find(std::int64_t n) const {
    const auto page = std::partition_point(pages_.begin(), pages_.end(),
                                           [&](const auto& p) { return p->before < n; }) -
                      1;
    const auto first =
        static_cast<std::int64_t>(page - pages_.begin()) * static_cast<std::int64_t>(kPageEntries);
    Place place{first, (*page)->before};
    const std::int64_t last = std::min(entries_, first + static_cast<std::int64_t>(kPageEntries));
    for (; place.stretch < last - 1; ++place.stretch) {
      const std::uint16_t here = (*page)->counts[static_cast<std::size_t>(place.stretch - first)];
      if (place.before + here >= n) break;
      place.before += here;
    }
    return place;
  }

  // The starts before the stretch (all of them from entries() on).
  [[nodiscard]] std::int64_t before(std::int64_t stretch) const {
    if (stretch >= entries_) return total_;
    const Page& page = *pages_[static_cast<std::size_t>(stretch) / kPageEntries];
    std::int64_t sum = page.before;
    const auto in_page = static_cast<std::size_t>(stretch) % kPageEntries;
    for (std::size_t k = 0; k < in_page; ++k) sum += page.counts[k];
    return sum;
  }

  [[nodiscard]] std::size_t memory_bytes() const {
    return pages_.capacity() * sizeof(pages_[0]) + pages_.size() * sizeof(Page);
  }

 private:
  struct Page {
    std::int64_t before = 0;  // the starts in the stretches before the page
    std::array<std::uint16_t, kPageEntries> counts{};
  };

  std::uint16_t& at(std::int64_t entry) {
    return pages_[static_cast<std::size_t>(entry) / kPageEntries]
        ->counts[static_cast<std::size_t>(entry) % kPageEntries];
  }

  // Stretches twice as long: each pair of counts added into one, in place
  // (every read lies at or ahead of the write), and the pages left over freed.
  void coarsen() {
    const std::int64_t halved = (entries_ + 1) / 2;
    for (std::int64_t k = 0; k < halved; ++k) {
      const auto page = static_cast<std::size_t>(k) / kPageEntries;
      if (static_cast<std::size_t>(k) % kPageEntries == 0)
        pages_[page]->before = pages_[2 * page]->before;
      const std::uint16_t pair =
          static_cast<std::uint16_t>(at(2 * k) + (2 * k + 1 < entries_ ? at(2 * k + 1) : 0));
      at(k) = pair;
    }
    const auto pages =
        static_cast<std::size_t>((halved + static_cast<std::int64_t>(kPageEntries) - 1) /
                                 static_cast<std::int64_t>(kPageEntries));
    pages_.resize(pages);
    if (pages > 0) {
      const auto used = static_cast<std::size_t>(halved) - (pages - 1) * kPageEntries;
      std::fill(pages_.back()->counts.begin() + static_cast<std::ptrdiff_t>(used),
                pages_.back()->counts.end(), 0);
    }
    entries_ = halved;
    ++shift_;
  }

  std::vector<std::unique_ptr<Page>> pages_;
  std::int64_t entries_ = 0;
  std::int64_t total_ = 0;
  std::int64_t most_entries_;
  int shift_ = 0;
};

// Line starts in [from, to) of the file, counted up to the want-th: the
// starts counted, the offset of the last one counted (from when none), and
// how many bytes from from the file had.
struct Count {
  std::int64_t starts = 0;
  std::int64_t last = 0;
  std::int64_t available = 0;
};

Count count_starts(const ByteSource& source, std::int64_t from, std::int64_t to,
                   std::int64_t want) {
  Count result;
  result.last = from;
  if (want <= 0 || to <= from) return result;
  // One read: the byte before from, which decides a start at from, and the span.
  const std::int64_t before = from > 0 ? 1 : 0;
  const auto span = static_cast<std::size_t>(to - from);
  std::vector<char> buffer(round_up_64(span) + 64 + 1, '\0');
  const std::size_t read = source.read_at(
      from - before, std::span<char>(buffer.data(), span + static_cast<std::size_t>(before)));
  bytes::StartCarry carry = bytes::kCarryAtStart;
  if (before == 1) {
    if (read == 0) return result;
    carry = bytes::carry_after(buffer[0]);
  }
  const std::size_t got = read - static_cast<std::size_t>(before);
  result.available = static_cast<std::int64_t>(got);
  // No stop at a 26: the lines asked for lie before the data's end, unless the
  // file has changed, and then its line ends still say where the lines were.
  const char* data = buffer.data() + before;
  for (std::size_t at = 0; at < got; at += 64) {
    std::uint64_t starts = bytes::starts64(bytes::masks64(data + at), carry);
    const std::size_t valid = std::min<std::size_t>(64, got - at);
    if (valid < 64) starts &= (std::uint64_t{1} << valid) - 1;
    const std::int64_t base = from + static_cast<std::int64_t>(at);
    const auto n = std::popcount(starts);
    if (result.starts + n < want) {
      result.starts += n;
      if (starts != 0) result.last = base + (63 - std::countl_zero(starts));
      continue;
    }
    for (; starts != 0; starts &= starts - 1) {
      result.last = base + std::countr_zero(starts);
      if (++result.starts == want) return result;
    }
  }
  return result;
}

}  // namespace

struct LineIndex::Data {
  Data(std::int64_t length, std::int64_t most_stretches) : counts(length, most_stretches) {}

  // Adds a block that follows every block added before.
  void add(const BlockScan& block) {
    const std::int64_t first_fine = block.offset >> kFineStretchBits;
    // Only the stretches that hold data: an index extended later adds to the
    // last of them, and every stretch after it must still be empty then.
    const std::int64_t data_end = block.offset + block.size;
    for (std::size_t k = 0; k < block.counts.size(); ++k) {
      const std::int64_t fine = first_fine + static_cast<std::int64_t>(k);
      if ((fine << kFineStretchBits) >= data_end) break;
      counts.add(fine, block.counts[k]);
    }
    starts += block.starts;
    if (block.last_start >= 0) last_start = block.last_start;
    scanned = block.offset + block.size;
    if (block.data_ended) data_ended = true;
  }

  // Fixes what the index holds: all the lines when complete, else the lines
  // before the one in progress.
  void finish(bool whole) {
    complete = whole;
    if (whole) {
      line_count = starts;
      end_offset = scanned;
    } else {
      line_count = std::max<std::int64_t>(starts - 1, 0);
      end_offset = starts > 0 ? last_start : 0;
    }
  }

  StretchCounts counts;
  std::int64_t starts = 0;      // line starts added, the line in progress included
  std::int64_t last_start = 0;  // the offset of the last of them
  std::int64_t scanned = 0;     // bytes from the file's start added
  bool data_ended = false;      // a 26 or the end of the file was reached

  std::int64_t line_count = 0;
  std::int64_t end_offset = 0;  // 0-based: where indexing stopped
  bool complete = true;
};

LineIndex::LineIndex() : data_(std::make_unique<Data>(0, 1)) {}
LineIndex::LineIndex(std::unique_ptr<Data> data) : data_(std::move(data)) {}
LineIndex::LineIndex(LineIndex&&) noexcept = default;
LineIndex& LineIndex::operator=(LineIndex&&) noexcept = default;
LineIndex::~LineIndex() = default;

std::int64_t LineIndex::line_count() const {
  return data_->line_count;
}
std::int64_t LineIndex::end_position() const {
  return data_->end_offset + 1;
}
bool LineIndex::complete() const {
  return data_->complete;
}

std::int64_t LineIndex::line_start(std::int64_t line, const ByteSource& source) const {
  if (line > data_->line_count) return end_position();
  line = std::max<std::int64_t>(line, 1);
  const StretchCounts& counts = data_->counts;
  const StretchCounts::Place place = counts.find(line);
  const std::int64_t from = place.stretch * counts.stretch_bytes();
  const std::int64_t want = line - place.before;
  const Count count = count_starts(source, from, from + counts.stretch_bytes(), want);
  // Short of the line only when the file has changed under the index; the
  // position then lies where the file's bytes gave out.
  if (count.starts < want) return from + count.available + 1;
  return count.last + 1;
}

std::int64_t LineIndex::line_at(std::int64_t position, const ByteSource& source) const {
  if (data_->line_count == 0) return 0;
  if (position >= end_position()) return data_->line_count;
  const std::int64_t offset = std::max<std::int64_t>(position - 1, 0);
  const StretchCounts& counts = data_->counts;
  const std::int64_t stretch = offset / counts.stretch_bytes();
  const std::int64_t from = stretch * counts.stretch_bytes();
  const Count count =
      count_starts(source, from, offset + 1, std::numeric_limits<std::int64_t>::max());
  return std::min(counts.before(stretch) + count.starts, data_->line_count);
}

void LineIndex::keep_first(std::int64_t lines, const ByteSource& source) {
  if (data_->line_count <= lines) return;
  // The lines past them were read with them: the index ends where the next
  // line starts, and is no longer complete.
  const std::int64_t next = line_start(lines + 1, source);
  data_->line_count = lines;
  data_->end_offset = next - 1;
  data_->complete = false;
}

std::size_t LineIndex::memory_bytes() const {
  return sizeof(Data) + data_->counts.memory_bytes();
}

namespace {

// Reads the file on from where data's scan ended into data, with progress
// after the first block and then on a clock, never per block: at memory speed
// blocks come far faster than a screen can show them.
class Indexer {
 public:
  Indexer(const ByteSource& source, LineIndex::Data& data,
          const std::function<bool(std::int64_t)>& progress, const IndexOptions& options)
      : source_(source),
        data_(data),
        progress_(progress),
        options_(options),
        block_bytes_(
            static_cast<std::int64_t>(std::max<std::size_t>(round_up_64(options.block_size), 64))) {
  }

  [[nodiscard]] bool stopped() const { return stopped_; }
  // The data has ended, or the lines asked for are complete.
  [[nodiscard]] bool finished() const {
    return data_.data_ended || data_.starts > options_.most_lines;
  }

  // Up to end, in blocks on several threads for a large range; ends early at
  // a 26, a short read or a stop.
  void run_to(std::int64_t end) {
    const std::int64_t begin = data_.scanned;
    const std::int64_t length = end - begin;
    if (length <= 0 || stopped_) return;
    const BlockRun run{
        .blocks = static_cast<std::size_t>((length + block_bytes_ - 1) / block_bytes_),
        .threads = options_.threads,
        .range_bytes = length,
        .small_range = kSmallFile,
        .in_flight_per_thread = kBlocksInFlightPerThread,
    };
    run_blocks_in_order<BlockScan, Scratch>(
        run,
        [&](Scratch& scratch, std::size_t block, BlockScan& slot) {
          const std::int64_t offset = begin + static_cast<std::int64_t>(block) * block_bytes_;
          const auto want = static_cast<std::size_t>(std::min(block_bytes_, end - offset));
          scan_block(source_, offset, want, scratch, slot);
        },
        [&](std::size_t, BlockScan& slot) {
          data_.add(slot);
          return report() && !finished();
        },
        [&] { return report(); });
  }

  // On from where the scan has come, until the data ends, progress stops
  // it, or the scan reaches limit() (asked afresh each round): up to the
  // length the source knows at each round, on several threads, and a block
  // at a time on this thread where it knows no more (a file of the kernel's
  // read in order past its length, a text that is decoded as it is read).
  // True when the limit stopped it.
  template <typename Limit>
  bool run_on(Limit&& limit) {
    while (!stopped_ && !finished()) {
      const std::int64_t most = limit();
      if (data_.scanned >= most) return true;
      const std::int64_t known = source_.length();
      run_to(std::min(most, known > data_.scanned ? known : data_.scanned + block_bytes_));
    }
    return false;
  }

  // The last figure, also when the clock had not come round.
  void report_end() {
    if (progress_ && !stopped_ && reported_ != data_.scanned) (void)progress_(data_.scanned);
  }

 private:
  // Reports the first figure with bytes read at once, then only once the
  // clock has come round; false once progress has asked to stop. A report
  // made before any byte of the file was read (its first block still awaited
  // on a slow read or a busy machine) does not start the clock, so the first
  // real figure is not held back.
  bool report() {
    if (!progress_) return true;
    const Clock::time_point clock = Clock::now();
    if (reported_ > 0 && clock < next_report_) return true;
    next_report_ = clock + options_.progress_every;
    reported_ = data_.scanned;
    if (!progress_(data_.scanned)) stopped_ = true;
    return !stopped_;
  }

  using Clock = std::chrono::steady_clock;
  const ByteSource& source_;
  LineIndex::Data& data_;
  const std::function<bool(std::int64_t)>& progress_;
  const IndexOptions& options_;
  std::int64_t block_bytes_;
  Clock::time_point next_report_;
  std::int64_t reported_ = -1;  // the figure last reported; -1 before the first
  bool stopped_ = false;
};

}  // namespace

LineIndex build_index(const ByteSource& source, const std::function<bool(std::int64_t)>& progress,
                      IndexOptions options) {
  const std::int64_t length = source.length();
  // A text decoded as it is read is longer than the length it knows at the
  // start: it is read on to a short read. A plain file stops at its length.
  const bool open_ended = !source.length_known();
  auto data = std::make_unique<LineIndex::Data>(length, options.most_stretches);
  Indexer indexer(source, *data, progress, options);
  indexer.run_to(length);
  if (open_ended) {
    (void)indexer.run_on([] { return std::numeric_limits<std::int64_t>::max(); });
  }
  const bool complete =
      data->starts <= options.most_lines &&
      (!indexer.stopped() || data->data_ended || (!open_ended && data->scanned >= length));
  if (complete) indexer.report_end();
  data->finish(complete);
  LineIndex index(std::move(data));
  index.keep_first(options.most_lines, source);
  return index;
}

bool LineIndex::extend(const ByteSource& source, const std::function<bool(std::int64_t)>& progress,
                       IndexOptions options) {
  if (!data_->complete) return false;
  Data& data = *data_;
  const std::int64_t begin = data.end_offset;
  // Most calls find nothing new: one small read says so. A 26 where the
  // data ended still ends it.
  char next = 0;
  if (source.read_at(begin, std::span<char>(&next, 1)) == 0 || next == bytes::kSub) return true;

  // The data ended at the end of the file, not at a 26: it goes on from there.
  const std::int64_t lines_before = data.line_count;
  data.data_ended = false;
  data.scanned = begin;
  Indexer indexer(source, data, progress, options);
  indexer.run_to(std::max(source.length(), begin));
  // The text may go on past the length the source reports: read on to a
  // short read. Where the source says its length is whole, what lies past it
  // is a file of the kernel's, some of which never end: read at most
  // past_length beyond it.
  const bool bounded = indexer.run_on([&] {
    return source.length_known() ? source.length() + options.past_length
                                 : std::numeric_limits<std::int64_t>::max();
  });
  const bool limited = data.starts > options.most_lines;
  const bool stopped = indexer.stopped() || bounded || limited;
  if (!stopped) indexer.report_end();
  const bool nothing_read = data.scanned == begin;
  data.finish(!stopped || nothing_read);
  if (stopped) {
    data.complete = false;
    // A stop before the next line began would leave out the last line as
    // one still in progress; but it was counted and shown before the file
    // grew, and stays, ending where the index ended then.
    if (data.line_count < lines_before) {
      data.line_count = lines_before;
      data.end_offset = begin;
    }
  }
  keep_first(options.most_lines, source);
  return !stopped;
}

}  // namespace blv::viewer
