// The search engine. The bytes from the first line's start to the end of the
// last indexed line are scanned in blocks, on several threads for a large
// range, with the byte kernels' vector filter on the text's first and last
// bytes, which folds a to z on the fly when case is ignored. The
// earliest hit is mapped back to its line through the index.
//
// The text holds no line end, so a hit never spans one. A block that holds
// character 0 is searched with the zeros taken out, which is how the lines
// read. A block where the file no longer looks as it did when it was indexed
// (a 26 in it, or the file ending early) hands over to the exact line-by-line
// reading from that block's first line, which settles what such a file holds.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "viewer/block_pipeline.hpp"
#include "viewer/byte_scan.hpp"
#include "viewer/search_tuning.hpp"

namespace blv::viewer {
namespace {

constexpr std::size_t kNotFound = bytes::kNotFound;
constexpr std::int64_t kSmallRange = std::int64_t{8} << 20;
constexpr std::size_t kBlocksInFlightPerThread = 4;
constexpr std::size_t kLineChunk = 64 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The first i < limit at which text (non-empty) occurs in hay[0, size).
std::size_t find_in(const char* hay, std::size_t size, std::size_t limit, std::string_view text,
                    bool fold) {
  return bytes::kernels().find_text(hay, size, limit, text, fold);
}

// What a block held.
struct BlockResult {
  enum class Kind { kNothing, kHit, kChanged } kind = Kind::kNothing;
  std::int64_t offset = 0;  // the hit's first byte
};

struct Scratch {
  std::vector<char> raw;
  std::vector<char> packed;
  std::vector<char> chunk;  // the look-ahead past a block, read a piece at a time
};

constexpr std::size_t kLookChunk = 64 * 1024;

class Searcher {
 public:
  Searcher(const console::TextFile& file, std::string_view text, bool fold, std::int64_t begin,
           std::int64_t end, std::int64_t block_size)
      : file_(file), text_(text), fold_(fold), begin_(begin), end_(end), block_size_(block_size) {}

  [[nodiscard]] std::size_t blocks() const {
    return static_cast<std::size_t>((end_ - begin_ + block_size_ - 1) / block_size_);
  }
  [[nodiscard]] std::int64_t block_offset(std::size_t block) const {
    return begin_ + static_cast<std::int64_t>(block) * block_size_;
  }

  BlockResult search_block(std::size_t block, Scratch& scratch) const;

 private:
  const console::TextFile& file_;
  std::string_view text_;
  bool fold_;
  std::int64_t begin_;
  std::int64_t end_;
  std::int64_t block_size_;
};

BlockResult Searcher::search_block(std::size_t block, Scratch& scratch) const {
  const std::int64_t offset = block_offset(block);
  const auto want = static_cast<std::size_t>(std::min(block_size_, end_ - offset));
  // A hit that starts in the block may run on into the next one.
  const std::size_t tail = text_.empty() ? 0 : text_.size() - 1;
  std::size_t look = std::min<std::size_t>(
      tail, static_cast<std::size_t>(end_ - offset - static_cast<std::int64_t>(want)));
  std::vector<char>& raw = scratch.raw;
  raw.resize(want + look);
  std::size_t got = file_.read_at(offset, std::span<char>(raw.data(), want + look));
  if (got < want + look) return {BlockResult::Kind::kChanged, offset};
  const char* nul = bytes::find_either(raw.data(), raw.data() + got, '\0', bytes::kSub);
  if (nul != raw.data() + got &&
      std::memchr(nul, bytes::kSub, static_cast<std::size_t>(raw.data() + got - nul)) != nullptr) {
    return {BlockResult::Kind::kChanged, offset};
  }
  if (text_.empty()) {
    const char* found =
        bytes::find_none_of(raw.data(), raw.data() + want, bytes::kCr, bytes::kLf, '\0');
    if (found == raw.data() + want) return {};
    return {BlockResult::Kind::kHit, offset + (found - raw.data())};
  }
  if (nul == raw.data() + got) {
    const std::size_t at = find_in(raw.data(), got, want, text_, fold_);
    if (at == kNotFound) return {};
    return {BlockResult::Kind::kHit, offset + static_cast<std::int64_t>(at)};
  }

  // The zeros are not part of the lines: a hit may run across them. The
  // block's characters are packed together; a hit that starts among them may
  // need up to tail characters beyond the block, gathered from the bytes read
  // on, as characters only, so a long run of zeros costs time in proportion
  // to its length once and no memory.
  std::vector<char>& packed = scratch.packed;
  packed.clear();
  const auto is_character = [](char c) { return c != '\0'; };
  std::copy_if(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(want),
               std::back_inserter(packed), is_character);
  const std::size_t block_characters = packed.size();
  // No hit starts in a block of zeros; the block before such a run has
  // already looked across it.
  if (block_characters == 0) return {};
  std::size_t looked = 0;
  bool ended = false;  // a line end lies in the look-ahead: no hit runs past it
  const auto gather = [&](const char* from, const char* to) {
    for (const char* c = from; c < to && looked < tail && !ended; ++c) {
      if (*c == '\0') continue;
      packed.push_back(*c);
      ++looked;
      ended = *c == bytes::kCr || *c == bytes::kLf;
    }
  };
  gather(raw.data() + want, raw.data() + got);
  std::int64_t next = offset + static_cast<std::int64_t>(got);
  std::vector<char>& chunk = scratch.chunk;
  while (looked < tail && !ended && next < end_) {
    chunk.resize(kLookChunk);
    const auto more = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kLookChunk), end_ - next));
    const std::size_t added = file_.read_at(next, std::span<char>(chunk.data(), more));
    if (added < more || std::memchr(chunk.data(), bytes::kSub, added) != nullptr) {
      return {BlockResult::Kind::kChanged, offset};
    }
    const char* first = bytes::find_none_of(chunk.data(), chunk.data() + added, '\0', '\0', '\0');
    gather(first, chunk.data() + added);
    next += static_cast<std::int64_t>(added);
  }
  const std::size_t at = find_in(packed.data(), packed.size(), block_characters, text_, fold_);
  if (at == kNotFound) return {};
  // Back from the characters to the byte that holds the hit's first one.
  std::size_t seen = 0;
  std::size_t raw_at = 0;
  for (;; ++raw_at) {
    if (raw[raw_at] != '\0' && seen++ == at) break;
  }
  return {BlockResult::Kind::kHit, offset + static_cast<std::int64_t>(raw_at)};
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

// The lines one by one, from line on, each read at its position: the rule
// itself, for a file that has changed since it was indexed. Reads the file in
// chunks, so a line of any length costs no memory.
SearchResult search_line_by_line(const console::TextFile& file, const LineIndex& index,
                                 std::int64_t line, std::string_view text, bool fold,
                                 Progress& progress) {
  std::vector<char> chunk(kLineChunk);
  std::string window;  // the line's characters not yet ruled out, folded
  const std::size_t keep = text.empty() ? 0 : text.size() - 1;
  std::int64_t at = index.line_start(line, file) - 1;
  for (; line <= index.line_count(); ++line) {
    progress.tick([&] { return line; });
    char first = 0;
    if (file.read_at(at, std::span<char>(&first, 1)) == 0 || first == bytes::kSub) {
      return {SearchOutcome::kNoData, 0};
    }
    window.clear();
    bool text_over = false;  // a 26 ends the line's text
    bool has_character = false;
    std::int64_t next = -1;
    while (next < 0) {
      const std::size_t got = file.read_at(at, chunk);
      if (got == 0) {
        next = at;
        break;
      }
      const char* end =
          bytes::find_either(chunk.data(), chunk.data() + got, bytes::kCr, bytes::kLf);
      for (const char* p = chunk.data(); p < end && !text_over; ++p) {
        if (*p == bytes::kSub) {
          text_over = true;
        } else if (*p != '\0') {
          window.push_back(fold ? upper(*p) : *p);
          has_character = true;
        }
      }
      if (!text.empty() &&
          find_in(window.data(), window.size(), window.size(), text, false) != kNotFound) {
        return {SearchOutcome::kFound, line};
      }
      if (window.size() > keep) window.erase(0, window.size() - keep);
      const std::int64_t stop = at + (end - chunk.data());
      if (end != chunk.data() + got) {
        char after = 0;
        next = stop + 1;
        if (*end == bytes::kCr && file.read_at(stop + 1, std::span<char>(&after, 1)) == 1 &&
            after == bytes::kLf) {
          ++next;
        }
      }
      at = stop;
    }
    if (text.empty() && has_character) return {SearchOutcome::kFound, line};
    at = next;
  }
  return {SearchOutcome::kNotFound, 0};
}

// Where the last indexed line's text ends in the file as it is now: a line
// that the end of the file ended may have grown since.
std::int64_t indexed_end(const console::TextFile& file, const LineIndex& index) {
  std::int64_t end = index.end_position() - 1;
  char before = 0;
  if (end == 0 || file.read_at(end - 1, std::span<char>(&before, 1)) == 0 || before == bytes::kCr ||
      before == bytes::kLf) {
    return end;
  }
  std::vector<char> chunk(kLineChunk);
  for (;;) {
    const std::size_t got = file.read_at(end, chunk);
    const auto stop =
        std::find_if(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                     [](char c) { return c == bytes::kCr || c == bytes::kLf || c == bytes::kSub; });
    end += stop - chunk.begin();
    if (stop != chunk.begin() + static_cast<std::ptrdiff_t>(got) || got < chunk.size()) return end;
  }
}

}  // namespace

SearchResult find_text_tuned(const console::TextFile& file, const LineIndex& index,
                             std::int64_t from_line, std::string_view text, bool fold_case,
                             const std::function<void(std::int64_t line)>& progress,
                             SearchTuning tuning) {
  from_line = std::max<std::int64_t>(from_line, 1);
  if (from_line > index.line_count()) return {SearchOutcome::kNotFound, 0};
  Progress ticker(progress);
  const std::int64_t begin = index.line_start(from_line, file) - 1;
  const std::int64_t end = indexed_end(file, index);
  const auto block_size = static_cast<std::int64_t>(std::max<std::size_t>(tuning.block_size, 64));
  if (begin >= end) return search_line_by_line(file, index, from_line, text, fold_case, ticker);

  const Searcher searcher(file, text, fold_case, begin, end, block_size);
  const std::size_t blocks = searcher.blocks();
  int threads = tuning.threads;
  if (threads <= 0) {
    threads = end - begin < kSmallRange ? 1 : default_threads();
  }
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), blocks));
  std::vector<BlockResult> slots(
      threads <= 1 ? 1 : static_cast<std::size_t>(threads) * kBlocksInFlightPerThread);
  std::vector<Scratch> scratch(static_cast<std::size_t>(std::max(threads, 1)));
  BlockResult outcome;
  std::int64_t reached = begin;
  const auto line_reached = [&] { return index.line_at(reached + 1, file); };
  run_blocks_in_order(
      blocks, threads, slots,
      [&](int worker, std::size_t block, BlockResult& slot) {
        slot = searcher.search_block(block, scratch[static_cast<std::size_t>(worker)]);
      },
      [&](std::size_t block, BlockResult& slot) {
        reached = searcher.block_offset(block + 1);
        if (slot.kind != BlockResult::Kind::kNothing) {
          outcome = slot;
          return false;
        }
        ticker.tick(line_reached);
        return true;
      },
      [&] {
        ticker.tick(line_reached);
        return true;
      });
  switch (outcome.kind) {
    case BlockResult::Kind::kHit:
      return {SearchOutcome::kFound, index.line_at(outcome.offset + 1, file)};
    case BlockResult::Kind::kChanged:
      return search_line_by_line(file, index,
                                 std::max(from_line, index.line_at(outcome.offset + 1, file)), text,
                                 fold_case, ticker);
    case BlockResult::Kind::kNothing:
      break;
  }
  return {SearchOutcome::kNotFound, 0};
}

SearchResult find_text(const console::TextFile& file, const LineIndex& index,
                       std::int64_t from_line, std::string_view text, bool fold_case,
                       const std::function<void(std::int64_t line)>& progress) {
  return find_text_tuned(file, index, from_line, text, fold_case, progress, {});
}

}  // namespace blv::viewer
