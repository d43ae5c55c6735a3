// The line index: a checkpoint (line number and position) for every 64th
// line, and one more wherever a line starts far past the checkpoint before
// it. Any line start is then found by scanning at most kFarStretch bytes from
// a checkpoint, whatever the lines' lengths, and the index costs about a
// quarter of a byte a line on an ordinary log.
//
// The build reads the file in blocks on several threads. A worker turns its
// block into a bitmap of line starts (plus a count per group of 512 bytes);
// the calling thread merges the bitmaps in order, where the line numbers
// become known, and picks the checkpoints.

#include "viewer/line_index.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "viewer/block_pipeline.hpp"
#include "viewer/byte_scan.hpp"

namespace blv::viewer {

namespace {

struct Checkpoint {
  std::int64_t line;
  std::int64_t offset;  // 0-based offset of the line's first byte
};

constexpr std::int64_t kLinesPerCheckpoint = 64;
// No line start lies further than this past the checkpoint before it.
constexpr std::int64_t kFarStretch = 64 * 1024;
// Files below this size are indexed on the calling thread alone.
constexpr std::int64_t kSmallFile = std::int64_t{8} << 20;
// A worker reads its block in pieces of this size, small enough to stay in
// the processor's cache between the read and the scan.
constexpr std::size_t kPieceSize = 128 * 1024;
constexpr std::size_t kWordsPerGroup = 8;
// The first read of a lookup from a checkpoint; a multiple of 64.
constexpr std::size_t kFirstLookupPiece = 4096;
constexpr std::size_t kBlocksInFlightPerThread = 4;

// One block, scanned.
struct BlockScan {
  std::int64_t offset = 0;
  std::int64_t size = 0;            // bytes scanned: up to the first 26, or as many as were read
  bool data_ended = false;          // a 26, or the end of the file, lies in the block
  std::vector<std::uint64_t> bits;  // bit j: a line starts at offset + j
  std::vector<std::uint16_t> group_counts;  // line starts in each group of kWordsPerGroup words
};

std::size_t round_up_64(std::size_t n) {
  return (n + 63) / 64 * 64;
}

// Turns got bytes of data (padded to a multiple of 64) into line-start words;
// returns the index of the first 26, or got when there is none (the words
// then stop short of it).
std::size_t scan_piece(const char* data, std::size_t got, bytes::StartCarry& carry,
                       std::uint64_t* words) {
  return bytes::kernels().line_starts(data, got, carry, words);
}

void scan_block(const console::TextFile& file, std::int64_t offset, std::size_t want,
                           std::vector<char>& piece, BlockScan& out) {
  const std::size_t words = round_up_64(want) / 64;
  out.offset = offset;
  out.size = 0;
  out.data_ended = false;
  out.bits.assign(words, 0);
  out.group_counts.assign((words + kWordsPerGroup - 1) / kWordsPerGroup, 0);

  bytes::StartCarry carry;
  if (offset > 0) {
    char before = 0;
    if (file.read_at(offset - 1, std::span<char>(&before, 1)) == 1) {
      carry.lf = before == bytes::kLf ? 1 : 0;
      carry.cr = before == bytes::kCr ? 1 : 0;
    }
  }
  piece.resize(kPieceSize + 64);
  std::size_t done = 0;
  while (done < want) {
    const std::size_t asked = std::min(kPieceSize, want - done);
    const std::size_t got = file.read_at(offset + static_cast<std::int64_t>(done),
                                         std::span<char>(piece.data(), asked));
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got),
              piece.begin() + static_cast<std::ptrdiff_t>(round_up_64(got)), '\0');
    const std::size_t scanned = scan_piece(piece.data(), got, carry, out.bits.data() + done / 64);
    if (scanned < got) {
      out.data_ended = true;
      out.size = static_cast<std::int64_t>(done + scanned);
    }
    if (out.data_ended) break;
    done += got;
    out.size = static_cast<std::int64_t>(done);
    if (got < asked) {
      out.data_ended = true;
      break;
    }
  }
  const bytes::Kernels& kernels = bytes::kernels();
  for (std::size_t group = 0; group < out.group_counts.size(); ++group) {
    const std::size_t first = group * kWordsPerGroup;
    out.group_counts[group] = static_cast<std::uint16_t>(
        kernels.count_ones(out.bits.data() + first, std::min(kWordsPerGroup, words - first)));
  }
}

// Merges the scanned blocks in order into the checkpoints.
class Merger {
 public:
  Merger() { checkpoints_.push_back({1, 0}); }

  void merge(const BlockScan& block) {
    const std::size_t words = block.bits.size();
    for (std::size_t group = 0; group < block.group_counts.size(); ++group) {
      const std::int64_t count = block.group_counts[group];
      if (count == 0) continue;
      const std::int64_t group_offset =
          block.offset + static_cast<std::int64_t>(group * kWordsPerGroup * 64);
      const bool crosses_regular =
          (lines_ + count - 1) / kLinesPerCheckpoint != (lines_ - 1) / kLinesPerCheckpoint;
      const bool may_be_far =
          group_offset + static_cast<std::int64_t>(kWordsPerGroup * 64) - 1 - last_checkpoint_ >
          kFarStretch;
      if (!crosses_regular && !may_be_far) {
        lines_ += count;
        continue;
      }
      const std::size_t last_word = std::min(words, (group + 1) * kWordsPerGroup);
      for (std::size_t w = group * kWordsPerGroup; w < last_word; ++w) {
        for (std::uint64_t bits = block.bits[w]; bits != 0; bits &= bits - 1) {
          const std::int64_t start =
              block.offset + static_cast<std::int64_t>(w * 64) + std::countr_zero(bits);
          ++lines_;
          if ((lines_ - 1) % kLinesPerCheckpoint == 0 || start - last_checkpoint_ > kFarStretch) {
            checkpoints_.push_back({lines_, start});
            last_checkpoint_ = start;
          }
        }
      }
    }
    for (std::size_t w = words; w-- > 0;) {
      if (block.bits[w] != 0) {
        last_start_ = block.offset + static_cast<std::int64_t>(w * 64) +
                      (63 - std::countl_zero(block.bits[w]));
        break;
      }
    }
    merged_ = block.offset + block.size;
    if (block.data_ended) ended_ = true;
  }

  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] std::int64_t merged() const { return merged_; }

  // The index of what was merged; complete says whether the data's end was
  // reached (else the line in progress is left out).
  std::unique_ptr<LineIndex::Data> finish(bool complete);

 private:
  std::vector<Checkpoint> checkpoints_;
  std::int64_t lines_ = 1;  // line starts seen, line 1 included
  std::int64_t last_start_ = 0;
  std::int64_t last_checkpoint_ = 0;
  std::int64_t merged_ = 0;  // bytes from the file's start merged
  bool ended_ = false;
};

}  // namespace

struct LineIndex::Data {
  std::vector<Checkpoint> checkpoints;  // ascending in line and in offset
  std::int64_t line_count = 0;
  std::int64_t end_offset = 0;  // 0-based: where indexing stopped
  bool complete = true;

  // Counts the line starts after from (a line start) up to from + span, and
  // stops at the want-th of them. Returns the starts counted and the offset of
  // the last one counted; available is how far the file had bytes.
  struct Count {
    std::int64_t starts = 0;
    std::int64_t last = 0;
    std::int64_t available = 0;
  };
  static Count count_starts(const console::TextFile& file, std::int64_t from, std::int64_t span,
                            std::int64_t want);
};

std::unique_ptr<LineIndex::Data> Merger::finish(bool complete) {
  auto data = std::make_unique<LineIndex::Data>();
  data->complete = complete;
  if (complete) {
    data->end_offset = merged_;
    data->line_count = merged_ > 0 ? lines_ : 0;
  } else {
    data->end_offset = last_start_;
    data->line_count = lines_ - 1;
  }
  const std::int64_t line_count = data->line_count;
  std::erase_if(checkpoints_, [&](const Checkpoint& c) { return c.line > line_count; });
  checkpoints_.shrink_to_fit();
  data->checkpoints = std::move(checkpoints_);
  return data;
}

LineIndex::Data::Count LineIndex::Data::count_starts(const console::TextFile& file,
                                                     std::int64_t from, std::int64_t span,
                                                     std::int64_t want) {
  Count result;
  result.last = from;
  if (want <= 0 || span <= 0) return result;
  // Bytes up to from + span decide the starts up to there. Most lookups end
  // within the first piece.
  const std::int64_t total = span + 1;
  std::vector<char> buffer;
  bytes::StartCarry carry;
  std::int64_t read = 0;
  std::size_t piece = kFirstLookupPiece;
  while (read < total) {
    const auto asked = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(piece), total - read));
    buffer.assign(round_up_64(asked) + 64, '\0');
    const std::size_t got = file.read_at(from + read, std::span<char>(buffer.data(), asked));
    for (std::size_t at = 0; at < got; at += 64) {
      std::uint64_t starts = bytes::starts64(bytes::masks64(buffer.data() + at), carry);
      const std::size_t valid = std::min<std::size_t>(64, got - at);
      if (valid < 64) starts &= (std::uint64_t{1} << valid) - 1;
      const std::int64_t base = from + read + static_cast<std::int64_t>(at);
      const std::int64_t n = std::popcount(starts);
      if (result.starts + n < want) {
        result.starts += n;
        if (starts != 0) result.last = base + (63 - std::countl_zero(starts));
        continue;
      }
      for (; starts != 0; starts &= starts - 1) {
        result.last = base + std::countr_zero(starts);
        if (++result.starts == want) {
          result.available = read + static_cast<std::int64_t>(got);
          return result;
        }
      }
    }
    read += static_cast<std::int64_t>(got);
    if (got < asked) break;
    piece = static_cast<std::size_t>(kFarStretch);
  }
  result.available = read;
  return result;
}

LineIndex::LineIndex() : data_(std::make_unique<Data>()) {}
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

std::int64_t LineIndex::line_start(std::int64_t line, const console::TextFile& file) const {
  if (line > data_->line_count) return end_position();
  line = std::max<std::int64_t>(line, 1);
  const auto& checkpoints = data_->checkpoints;
  const auto after =
      std::upper_bound(checkpoints.begin(), checkpoints.end(), line,
                       [](std::int64_t l, const Checkpoint& c) { return l < c.line; });
  const Checkpoint& checkpoint = *(after - 1);
  const std::int64_t want = line - checkpoint.line;
  if (want == 0) return checkpoint.offset + 1;
  const Data::Count count = Data::count_starts(file, checkpoint.offset, kFarStretch, want);
  // Short of the line only when the file has changed under the index; the
  // position then lies where the file's bytes gave out.
  if (count.starts < want) return checkpoint.offset + count.available + 1;
  return count.last + 1;
}

std::int64_t LineIndex::line_at(std::int64_t position, const console::TextFile& file) const {
  if (data_->line_count == 0) return 0;
  if (position >= end_position()) return data_->line_count;
  const std::int64_t offset = std::max<std::int64_t>(position - 1, 0);
  const auto& checkpoints = data_->checkpoints;
  const auto after =
      std::upper_bound(checkpoints.begin(), checkpoints.end(), offset,
                       [](std::int64_t o, const Checkpoint& c) { return o < c.offset; });
  const Checkpoint& checkpoint = *(after - 1);
  const std::int64_t span = std::min(offset - checkpoint.offset, kFarStretch);
  const Data::Count count =
      Data::count_starts(file, checkpoint.offset, span, std::numeric_limits<std::int64_t>::max());
  return std::min(checkpoint.line + count.starts, data_->line_count);
}

std::size_t LineIndex::memory_bytes() const {
  return sizeof(Data) + data_->checkpoints.capacity() * sizeof(Checkpoint);
}

LineIndex build_index(const console::TextFile& file,
                      const std::function<bool(std::int64_t)>& progress, IndexOptions options) {
  const std::int64_t length = file.length();
  const std::size_t block_size = std::max<std::size_t>(round_up_64(options.block_size), 64);
  const auto block_bytes = static_cast<std::int64_t>(block_size);
  const auto blocks = static_cast<std::size_t>((length + block_bytes - 1) / block_bytes);
  int threads = options.threads;
  if (threads <= 0) {
    // The merge of the blocks runs on the calling thread and reads each
    // block's line-start bits from another core's cache; with only two or
    // three workers that costs more than the workers gain (measured: two
    // threads took 1.4 times as long as one), so such machines use one.
    const int available = default_threads();
    threads = length < kSmallFile || available < 4 ? 1 : available;
  }
  threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(threads), std::max<std::size_t>(blocks, 1)));

  std::vector<BlockScan> slots(
      threads <= 1 ? 1 : static_cast<std::size_t>(threads) * kBlocksInFlightPerThread);
  std::vector<std::vector<char>> pieces(static_cast<std::size_t>(threads));
  Merger merger;
  const auto keep_going = [&] { return !progress || progress(merger.merged()); };
  run_blocks_in_order(
      blocks, threads, slots,
      [&](int worker, std::size_t block, BlockScan& slot) {
        const std::int64_t offset = static_cast<std::int64_t>(block) * block_bytes;
        const auto want = static_cast<std::size_t>(std::min(block_bytes, length - offset));
        scan_block(file, offset, want, pieces[static_cast<std::size_t>(worker)], slot);
      },
      [&](std::size_t, BlockScan& slot) {
        merger.merge(slot);
        return keep_going() && !merger.ended();
      },
      keep_going);
  const bool complete = merger.ended() || merger.merged() >= length;
  return LineIndex(merger.finish(complete));
}

}  // namespace blv::viewer
