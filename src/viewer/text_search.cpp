// The search engine. The bytes from the first line's start to the end of the
// last indexed line are scanned in blocks, on several threads for a large
// range, with the byte kernels' vector filter on the text's first and last
// bytes, which folds a to z on the fly when case is ignored. The
// earliest hit is mapped back to its line through the index.
//
// The text holds no line end, so a hit never spans one. A block that holds
// character 0 is searched with the zeros taken out, which is how the lines
// read. A file changed since it was indexed is searched the same way, block
// by block: a 26 ends its line's text (the bytes from it to the line end are
// taken out like zeros), a 26 where a line starts, or the data ending before
// the last indexed line, means no data there, and the earliest of a hit and
// such an end decides, as reading the lines one by one would.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "viewer/block_pipeline.hpp"
#include "viewer/line_ends.hpp"
#include "viewer/search_tuning.hpp"

namespace blv::viewer {
namespace {

constexpr std::size_t kNotFound = bytes::kNotFound;
constexpr std::int64_t kSmallRange = std::int64_t{8} << 20;
constexpr std::size_t kBlocksInFlightPerThread = 4;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// What a block held, as 0-based offsets (-1: none), from the first examined
// line's start on.
struct BlockResult {
  std::int64_t hit = -1;       // the first byte of the first hit starting in the block
  std::int64_t no_data = -1;   // the first line start in the block that holds a 26
  std::int64_t data_end = -1;  // where the file's data ends, when it ends within reach
  bool ends_dead = false;      // the block ends in a line whose text a 26 has ended

  // The earliest of the three, or -1.
  [[nodiscard]] std::int64_t first_event() const {
    std::int64_t first = -1;
    for (const std::int64_t at : {hit, no_data, data_end}) {
      if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    return first;
  }
};

struct Scratch {
  std::vector<char> raw;
  std::vector<char> packed;
  std::vector<char> chunk;  // the look-ahead past a block, read a piece at a time
};

constexpr std::size_t kLookChunk = 64 * 1024;

class Searcher {
 public:
  // The blocks lie on a grid from origin (begin, or before it), the first
  // one cut to start at begin.
  Searcher(const ByteSource& source, std::string_view text, bool fold, std::int64_t begin,
           std::int64_t end, std::int64_t block_size, std::int64_t origin)
      : source_(source),
        text_(text),
        fold_(fold),
        begin_(begin),
        end_(end),
        block_size_(block_size),
        origin_(origin) {}

  [[nodiscard]] std::size_t blocks() const {
    return static_cast<std::size_t>((end_ - origin_ + block_size_ - 1) / block_size_);
  }
  [[nodiscard]] std::int64_t block_offset(std::size_t block) const {
    return std::max(begin_, origin_ + static_cast<std::int64_t>(block) * block_size_);
  }

  // starts_dead: the block begins in a line whose text a 26 before it ended.
  BlockResult search_block(std::size_t block, Scratch& scratch, bool starts_dead) const;

 private:
  // Takes out of raw[0, got) the bytes that are no line's text: from each 26
  // (and from the start, when it starts dead) to the next line end. Notes in
  // result a 26 where a line starts, among the first want bytes, and whether
  // the block ends in such a line. True when raw itself ends in one.
  bool take_out_ended_text(std::int64_t offset, std::span<char> raw, std::size_t want,
                           bool starts_dead, BlockResult& result) const;

  const ByteSource& source_;
  std::string_view text_;
  bool fold_;
  std::int64_t begin_;
  std::int64_t end_;
  std::int64_t block_size_;
  std::int64_t origin_;
};

bool Searcher::take_out_ended_text(std::int64_t offset, std::span<char> raw, std::size_t want,
                                   bool starts_dead, BlockResult& result) const {
  char* const data = raw.data();
  char* const end = data + raw.size();
  // p holds a 26, which never completes a CR LF.
  const auto line_starts_at = [&](const char* p) {
    if (p > data) return bytes::starts_line(p[-1], *p);
    if (offset == begin_) return true;
    char before = 0;
    return source_.read_at(offset - 1, std::span<char>(&before, 1)) == 1 &&
           bytes::starts_line(before, *p);
  };
  char* from = starts_dead ? data : static_cast<char*>(std::memchr(data, bytes::kSub, raw.size()));
  while (from != nullptr && from < end) {
    const auto at = static_cast<std::size_t>(from - data);
    if (*from == bytes::kSub && at < want && result.no_data < 0 && line_starts_at(from)) {
      result.no_data = offset + static_cast<std::int64_t>(at);
    }
    char* const line_end = from + (bytes::find_line_end(from, end) - from);
    std::fill(from, line_end, '\0');
    if (at < want && static_cast<std::size_t>(line_end - data) >= want) result.ends_dead = true;
    if (line_end == end) return true;
    from = static_cast<char*>(
        std::memchr(line_end, bytes::kSub, static_cast<std::size_t>(end - line_end)));
  }
  return false;
}

BlockResult Searcher::search_block(std::size_t block, Scratch& scratch, bool starts_dead) const {
  const std::int64_t offset = block_offset(block);
  const auto want = static_cast<std::size_t>(std::min(block_offset(block + 1), end_) - offset);
  // A hit that starts in the block may run on into the next one.
  const std::size_t tail = text_.empty() ? 0 : text_.size() - 1;
  std::size_t look = std::min<std::size_t>(
      tail, static_cast<std::size_t>(end_ - offset - static_cast<std::int64_t>(want)));
  std::vector<char>& raw = scratch.raw;
  raw.resize(want + look);
  const std::size_t got = source_.read_at(offset, std::span<char>(raw.data(), want + look));
  BlockResult result;
  // The file has become shorter than the index says (the bytes read past the
  // block belong to the next one, which finds that for itself).
  const bool short_read = got < want + look;
  if (got < want) result.data_end = offset + static_cast<std::int64_t>(got);
  const std::size_t in_block = std::min(want, got);
  bool text_over = false;  // the bytes read end in a line whose text a 26 has ended
  if (starts_dead || std::memchr(raw.data(), bytes::kSub, got) != nullptr) {
    text_over =
        take_out_ended_text(offset, std::span<char>(raw.data(), got), want, starts_dead, result);
  }
  const auto hit_at = [&](std::size_t at) {
    result.hit = offset + static_cast<std::int64_t>(at);
    return result;
  };
  if (text_.empty()) {
    const char* found = bytes::find_character(raw.data(), raw.data() + in_block);
    if (found == raw.data() + in_block) return result;
    return hit_at(static_cast<std::size_t>(found - raw.data()));
  }
  const char* nul = static_cast<const char*>(std::memchr(raw.data(), '\0', got));
  if (nul == nullptr) {
    const std::size_t at = bytes::find_text(raw.data(), got, in_block, text_, fold_);
    if (at == kNotFound) return result;
    return hit_at(at);
  }

  // The zeros are not part of the lines: a hit may run across them. The
  // block's characters are packed together; a hit that starts among them may
  // need up to tail characters beyond the block, gathered from the bytes read
  // on, as characters only, so a long run of zeros costs time in proportion
  // to its length once and no memory.
  std::vector<char>& packed = scratch.packed;
  packed.clear();
  const auto is_character = [](char c) { return c != '\0'; };
  std::copy_if(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(in_block),
               std::back_inserter(packed), is_character);
  const std::size_t block_characters = packed.size();
  // No hit starts in a block of zeros; the block before such a run has
  // already looked across it.
  if (block_characters == 0) return result;
  std::size_t looked = 0;
  // A line end, a 26 or the end of the data lies in the look-ahead: no hit
  // runs past it.
  bool ended = short_read || text_over;
  const auto gather = [&](const char* from, const char* to) {
    for (const char* c = from; c < to && looked < tail && !ended; ++c) {
      if (*c == '\0') continue;
      ended = bytes::ends_text(*c);
      if (*c == bytes::kSub) break;
      packed.push_back(*c);
      ++looked;
    }
  };
  gather(raw.data() + in_block, raw.data() + got);
  std::int64_t next = offset + static_cast<std::int64_t>(got);
  std::vector<char>& chunk = scratch.chunk;
  while (looked < tail && !ended && next < end_) {
    chunk.resize(kLookChunk);
    const auto more = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kLookChunk), end_ - next));
    const std::size_t added = source_.read_at(next, std::span<char>(chunk.data(), more));
    const char* first = bytes::skip_zeros(chunk.data(), chunk.data() + added);
    gather(first, chunk.data() + added);
    ended = ended || added < more;
    next += static_cast<std::int64_t>(added);
  }
  const std::size_t at =
      bytes::find_text(packed.data(), packed.size(), block_characters, text_, fold_);
  if (at == kNotFound) return result;
  // Back from the characters to the byte that holds the hit's first one.
  std::size_t seen = 0;
  std::size_t raw_at = 0;
  for (;; ++raw_at) {
    if (raw[raw_at] != '\0' && seen++ == at) break;
  }
  return hit_at(raw_at);
}

// Calls progress at most every kProgressEvery.
class Progress {
 public:
  explicit Progress(const std::function<void(std::int64_t)>& progress) : progress_(progress) {}
  template <typename LineOf>
  void tick(LineOf&& line_of) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressEvery) return;
    last_ = now;
    progress_(line_of());
  }

 private:
  const std::function<void(std::int64_t)>& progress_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

SearchResult find_text_tuned(const ByteSource& source, const LineIndex& index,
                             std::int64_t from_line, std::string_view text, bool fold_case,
                             const std::function<void(std::int64_t line)>& progress,
                             SearchTuning tuning) {
  from_line = std::max<std::int64_t>(from_line, 1);
  if (from_line > index.line_count()) return {SearchOutcome::kNotFound, 0};
  Progress ticker(progress);
  const std::int64_t begin = index.line_start(from_line, source) - 1;
  // Never past the indexed end, not even along a last line that has grown
  // since (a catch-up stopped part way through a long one): what lies beyond
  // was not indexed, and is not searched.
  const std::int64_t end = std::max(index.end_position() - 1, begin + 1);
  const auto block_size = static_cast<std::int64_t>(std::max<std::size_t>(tuning.block_size, 64));

  // A text that reads fastest in stretches from where a decoding starts is
  // searched on a grid of blocks that fits those stretches, a stretch to a
  // worker at a time.
  const std::int64_t stretch = source.read_stretch();
  const bool grouped = stretch >= block_size && stretch % block_size == 0;
  const std::int64_t origin = grouped ? begin / block_size * block_size : begin;
  const auto group = grouped ? static_cast<std::size_t>(stretch / block_size) : std::size_t{1};
  const Searcher searcher(source, text, fold_case, begin, end, block_size, origin);
  const BlockRun run{
      .blocks = searcher.blocks(),
      .threads = source.reads_anywhere() ? tuning.threads : 1,
      .range_bytes = end - begin,
      .small_range = kSmallRange,
      .in_flight_per_thread = kBlocksInFlightPerThread,
      .group = group,
      .phase = static_cast<std::size_t>((origin / block_size) % static_cast<std::int64_t>(group)),
  };
  // The workers search each block as if it began in a line's text; a block
  // that begins after a 26 in its line (only in a file changed since it was
  // indexed) is searched again here, knowing that.
  Scratch own_scratch;
  bool dead = false;
  BlockResult outcome;
  std::int64_t reached = begin;
  const auto line_reached = [&] { return index.line_at(reached + 1, source); };
  run_blocks_in_order<BlockResult, Scratch>(
      run,
      [&](Scratch& scratch, std::size_t block, BlockResult& slot) {
        slot = searcher.search_block(block, scratch, false);
      },
      [&](std::size_t block, BlockResult& slot) {
        if (dead) slot = searcher.search_block(block, own_scratch, true);
        reached = searcher.block_offset(block + 1);
        if (slot.first_event() >= 0) {
          outcome = slot;
          return false;
        }
        dead = slot.ends_dead;
        ticker.tick(line_reached);
        return true;
      },
      [&] {
        ticker.tick(line_reached);
        return true;
      });
  const std::int64_t first = outcome.first_event();
  if (first < 0) return {SearchOutcome::kNotFound, 0};
  if (first == outcome.hit) return {SearchOutcome::kFound, index.line_at(first + 1, source)};
  if (first == outcome.no_data) return {SearchOutcome::kNoData, 0};
  // The data ends early: the line after the last one that has data has none,
  // unless that was the last indexed line.
  if (first <= begin || index.line_at(first, source) < index.line_count()) {
    return {SearchOutcome::kNoData, 0};
  }
  return {SearchOutcome::kNotFound, 0};
}

SearchResult find_text(const ByteSource& source, const LineIndex& index, std::int64_t from_line,
                       std::string_view text, bool fold_case,
                       const std::function<void(std::int64_t line)>& progress) {
  return find_text_tuned(source, index, from_line, text, fold_case, progress, {});
}

}  // namespace blv::viewer
