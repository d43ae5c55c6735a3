// libbz2 decodes only whole streams from their first byte, while a bzip2
// block starts at any bit and says nothing of its own length. So a block is
// found by its 48-bit magic (the next block's magic, or the stream's end
// marker, ends it), its bits are copied, realigned, into a stream of its own
// ("BZh9", the block, an end marker whose combined check is the block's own
// check, as it is for a stream of one block), and libbz2 decodes that. The
// check covers the whole block, and a block's text is given out only once
// libbz2 has checked it, so damage shows no invented text. A magic number
// can turn up by chance inside a block: that block then fails to decode,
// and it is tried again up to the next magic.

#include "viewer/bzip2_source.hpp"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "viewer/block_pipeline.hpp"

namespace blv::viewer {

namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr std::uint64_t kMagicMask = (std::uint64_t{1} << 48) - 1;
constexpr std::int64_t kMagicBits = 48;
constexpr std::int64_t kCheckBits = 32;
constexpr std::size_t kReadSize = 256 * 1024;
// A block of 900 KB compresses to little more than that; past this no magic
// means the data is not bzip2's.
constexpr std::size_t kMostBlockBytes = 4 << 20;
// The text of a block held for reading; a block whose text is longer (a run
// of one byte repeated makes up to 45 MB of text) is decoded once to check
// it and once more as it is read.
constexpr std::size_t kBlockText = 2 << 20;
constexpr std::size_t kUsualBlockText = 1 << 20;
// How many chance magic numbers inside one block are passed over.
constexpr int kChanceMagics = 4;
// The most blocks decoded ahead on other threads during the first pass:
// each holds libbz2's 3.6 MB of state and its text while it is decoded.
constexpr std::size_t kMostAhead = 3;

// For each byte value, the shifts s (0 to 7) at which a magic number that
// starts s bits into the byte before it has this value as its second byte:
// bits 0-7 for the block magic, 8-15 for the end marker.
constexpr std::array<std::uint16_t, 256> magic_table() {
  std::array<std::uint16_t, 256> table{};
  for (int s = 0; s < 8; ++s) {
    table[(kBlockMagic >> (32 + s)) & 0xFF] |= static_cast<std::uint16_t>(1U << s);
    table[(kEndMagic >> (32 + s)) & 0xFF] |= static_cast<std::uint16_t>(1U << (8 + s));
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kMagicTable = magic_table();

std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];
  return v;
}

bool is_stream_header(std::uint64_t four_bytes) {
  return (four_bytes >> 8) == 0x425A68 && (four_bytes & 0xFF) >= '1' && (four_bytes & 0xFF) <= '9';
}

// Appends bits, most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<char>& out) : out_(out) {}
  void put(std::uint64_t value, int bits) {
    while (bits > 0) {
      const int take = std::min(bits, 32);
      bits -= take;
      acc_ = (acc_ << take) | ((value >> bits) & ((std::uint64_t{1} << take) - 1));
      count_ += take;
      while (count_ >= 8) {
        count_ -= 8;
        out_.push_back(static_cast<char>((acc_ >> count_) & 0xFF));
      }
    }
  }
  void flush() {
    if (count_ > 0) put(0, 8 - count_);
  }

 private:
  std::vector<char>& out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

enum class Outcome { checked, short_data, bad };

// libbz2's memory for a decoding (3.6 MB for a 900 KB block), kept from one
// block to the next: a fresh allocation a block, page faults and all, costs
// little on one thread but makes threads that decode at once wait on each
// other in the kernel.
class BlockMemory {
 public:
  BlockMemory() = default;
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  ~BlockMemory() {
    for (const Chunk& chunk : free_) std::free(chunk.memory);
  }
  // Makes stream take its memory from here.
  void serve(bz_stream& stream) {
    stream.bzalloc = [](void* self, int count, int size) {
      return static_cast<BlockMemory*>(self)->take(static_cast<std::size_t>(count) *
                                                   static_cast<std::size_t>(size));
    };
    stream.bzfree = [](void* self, void* memory) { static_cast<BlockMemory*>(self)->give(memory); };
    stream.opaque = this;
  }

 private:
  struct Chunk {
    void* memory;
    std::size_t size;
  };
  void* take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->size != size) continue;
      void* memory = it->memory;
      used_.push_back(*it);
      free_.erase(it);
      return memory;
    }
    void* memory = std::malloc(size);
    if (memory != nullptr) used_.push_back({memory, size});
    return memory;
  }
  void give(void* memory) {
    const std::lock_guard lock(mutex_);
    const auto it = std::find_if(used_.begin(), used_.end(),
                                 [&](const Chunk& chunk) { return chunk.memory == memory; });
    if (it == used_.end()) return;
    free_.push_back(*it);
    used_.erase(it);
    // What a few decodings at once use is kept; more is given back.
    while (free_.size() > kKeptChunks) {
      std::free(free_.front().memory);
      free_.erase(free_.begin());
    }
  }
  // Two chunks a decoding: those of four at once.
  static constexpr std::size_t kKeptChunks = 8;
  std::mutex mutex_;
  std::vector<Chunk> free_;
  std::vector<Chunk> used_;
};

// A block's stream decoded: its text, when it is checked and fits the buffer.
struct Decoded {
  Outcome outcome = Outcome::bad;
  std::vector<char> text;
  std::size_t made = 0;
  bool longer = false;  // checked, but its text is longer than the buffer holds
};

// Decodes a stream of one block into text (whose storage is reused); a text
// longer than kBlockText is checked to its end and left out.
Decoded decode_one(const std::vector<char>& one, std::vector<char> text, BlockMemory& memory) {
  Decoded out;
  out.text = std::move(text);
  bz_stream stream{};
  memory.serve(stream);
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::bad_alloc();
  stream.next_in = const_cast<char*>(one.data());  // libbz2's interface is not const; it only reads
  stream.avail_in = static_cast<unsigned>(one.size());
  // Most blocks of a log hold a little less text than their 900 KB limit:
  // the buffer grows past that only for a block that holds more.
  if (out.text.size() < kUsualBlockText) out.text.resize(kUsualBlockText);
  stream.next_out = out.text.data();
  stream.avail_out = static_cast<unsigned>(out.text.size());
  int result = BZ2_bzDecompress(&stream);
  if (result == BZ_OK && stream.avail_out == 0 && out.text.size() < kBlockText) {
    const std::size_t held = out.text.size();
    out.text.resize(kBlockText);
    stream.next_out = out.text.data() + held;
    stream.avail_out = static_cast<unsigned>(out.text.size() - held);
    result = BZ2_bzDecompress(&stream);
  }
  out.made = out.text.size() - stream.avail_out;
  std::vector<char> spill;
  while (result == BZ_OK && stream.avail_out == 0) {
    out.longer = true;
    spill.resize(64 * 1024);
    stream.next_out = spill.data();
    stream.avail_out = static_cast<unsigned>(spill.size());
    result = BZ2_bzDecompress(&stream);
  }
  BZ2_bzDecompressEnd(&stream);
  out.outcome = result == BZ_STREAM_END ? Outcome::checked
                : result == BZ_OK       ? Outcome::short_data
                                        : Outcome::bad;
  return out;
}

class Bzip2Run final : public DecodeRun {
 public:
  Bzip2Run(const console::TextFile& file, std::int64_t where, std::shared_ptr<BlockMemory> memory)
      : file_(file), base_(where / 8), bit_(where), memory_(std::move(memory)) {}
  ~Bzip2Run() override {
    if (streaming_) BZ2_bzDecompressEnd(&stream_);
  }

  std::size_t decode(std::span<char> out) override {
    while (!ended_) {
      if (streaming_) {
        const std::size_t n = stream_out(out);
        if (n > 0 || ended_) return n;
        continue;
      }
      if (text_at_ < text_end_) {
        const std::size_t n = std::min(out.size(), text_end_ - text_at_);
        std::memcpy(out.data(), text_.data() + text_at_, n);
        text_at_ += n;
        return n;
      }
      next_unit();
    }
    return 0;
  }
  [[nodiscard]] Damage damage() const override { return damage_; }
  [[nodiscard]] std::int64_t file_position() const override { return bit_ / 8; }
  [[nodiscard]] std::int64_t restart() const override {
    return !ended_ && !streaming_ && text_at_ == text_end_ ? bit_ : -1;
  }
  void read_ahead() override {
    width_ = std::min<std::size_t>(static_cast<std::size_t>(default_threads()) - 1, kMostAhead);
  }

 private:
  void end(Damage damage) {
    ended_ = true;
    damage_ = damage;
  }

  [[nodiscard]] std::int64_t held_end() const {
    return base_ + static_cast<std::int64_t>(comp_.size());
  }
  // The file's bytes up to the offset end held in comp_; false when the file ends before.
  bool hold(std::int64_t end) {
    while (held_end() < end && !file_ended_) {
      const std::size_t size = comp_.size();
      comp_.resize(size + kReadSize);
      const std::size_t got =
          file_.read_at(held_end() - static_cast<std::int64_t>(kReadSize),
                        std::span<char>(reinterpret_cast<char*>(comp_.data()) + size, kReadSize));
      comp_.resize(size + got);
      if (got < kReadSize) file_ended_ = true;
    }
    return held_end() >= end;
  }
  // The n bits (n <= 56) at bit, or nothing when the file ends before them.
  std::optional<std::uint64_t> peek(std::int64_t bit, int n) {
    const std::int64_t first = bit / 8;
    const std::int64_t last = (bit + n + 7) / 8;
    if (!hold(last)) return std::nullopt;
    std::uint64_t v = 0;
    for (std::int64_t k = first; k < first + 8; ++k) {
      v = (v << 8) | (k < last ? comp_[static_cast<std::size_t>(k - base_)] : 0);
    }
    return (v >> (64 - n - (bit % 8))) & ((std::uint64_t{1} << n) - 1);
  }
  // Drops the bytes held before bit's byte.
  void release_before(std::int64_t bit) {
    const std::int64_t byte = std::min(bit / 8, held_end());
    comp_.erase(comp_.begin(), comp_.begin() + static_cast<std::ptrdiff_t>(byte - base_));
    base_ = byte;
  }

  // The bit of the first magic number (block or end marker) at or after
  // from; -1 when the file ends first, -2 when none comes within a block's
  // greatest length.
  std::int64_t find_magic(std::int64_t from, std::int64_t block_start) {
    std::int64_t j = from / 8 + 1;
    for (;;) {
      if (j - block_start / 8 > static_cast<std::int64_t>(kMostBlockBytes)) return -2;
      if (!hold(j + 8)) {
        // The last few bytes: nothing can start there that is not cut off.
        return -1;
      }
      const std::uint8_t* data = comp_.data();
      const auto stop = static_cast<std::size_t>(held_end() - 8 - base_);
      for (auto at = static_cast<std::size_t>(j - base_); at <= stop; ++at) {
        const std::uint16_t shifts = kMagicTable[data[at]];
        if (shifts == 0) continue;
        const std::uint64_t v = load_be64(data + at - 1);
        for (int s = 0; s < 8; ++s) {
          if ((shifts & (0x101U << s)) == 0) continue;
          const std::int64_t bit = (base_ + static_cast<std::int64_t>(at) - 1) * 8 + s;
          if (bit < from) continue;
          const std::uint64_t window = (v >> (16 - s)) & kMagicMask;
          if (window == kBlockMagic || window == kEndMagic) return bit;
        }
      }
      j = held_end() - 7;
    }
  }

  void next_unit() {
    text_at_ = text_end_ = 0;
    const std::optional<std::uint64_t> magic = peek(bit_, static_cast<int>(kMagicBits));
    if (magic == kBlockMagic) {
      if (!take_ahead()) load_block();
      fill_ahead();
      return;
    }
    if (magic == kEndMagic) {
      // The stream's check and the padding to a byte; then another stream, or the end.
      bit_ = (bit_ + kMagicBits + kCheckBits + 7) / 8 * 8;
      if (!hold(bit_ / 8 + 1)) {
        end(held_end() >= bit_ / 8 ? Damage::kNone : Damage::kStopsShort);
        return;
      }
      const std::optional<std::uint64_t> header = peek(bit_, 32);
      if (!header || !is_stream_header(*header)) {
        end(Damage::kNone);  // what follows the last stream is not bzip2's: left unread
        return;
      }
      bit_ += 32;
      return;
    }
    const std::optional<std::uint64_t> header = bit_ % 8 == 0 ? peek(bit_, 32) : std::nullopt;
    if (header && is_stream_header(*header)) {
      bit_ += 32;
      return;
    }
    end(magic || file_ended_ == false ? Damage::kDamaged : Damage::kStopsShort);
  }

  // The block at bit_ as a thread decoded it ahead; false when it was not,
  // or when it did not decode as it was cut (it is then decoded here, where a
  // chance magic or damage is dealt with).
  bool take_ahead() {
    if (ahead_.empty() || ahead_.front().start != bit_) {
      ahead_.clear();
      return false;
    }
    Decoded decoded = ahead_.front().result.get();
    const std::int64_t stop = ahead_.front().stop;
    ahead_.pop_front();
    if (decoded.outcome != Outcome::checked || decoded.longer) {
      ahead_.clear();
      return false;
    }
    text_ = std::move(decoded.text);
    text_end_ = decoded.made;
    bit_ = stop;
    release_before(bit_);
    return true;
  }

  // Starts the decoding of the blocks after the last one started, up to
  // width_ of them, each on a thread of its own; the next stream's blocks
  // wait for the reading to reach it.
  void fill_ahead() {
    std::int64_t at = ahead_.empty() ? bit_ : ahead_.back().stop;
    while (ahead_.size() < width_ && !ended_ && !streaming_) {
      if (peek(at, static_cast<int>(kMagicBits)) != kBlockMagic) return;
      const std::int64_t stop = find_magic(at + kMagicBits + kCheckBits, at);
      const std::optional<std::uint64_t> check =
          peek(at + kMagicBits, static_cast<int>(kCheckBits));
      if (stop < 0 || !check) return;
      std::vector<char> one;
      build_stream(at, stop, static_cast<std::uint32_t>(*check), one);
      ahead_.push_back(
          {at, stop, std::async(std::launch::async, [one = std::move(one), memory = memory_] {
             return decode_one(one, {}, *memory);
           })});
      at = stop;
    }
  }

  void load_block() {
    const std::int64_t start = bit_;
    std::int64_t end_bit = find_magic(start + kMagicBits + kCheckBits, start);
    for (int chance = 0;; ++chance) {
      if (end_bit == -2) {
        end(Damage::kDamaged);
        return;
      }
      const std::int64_t stop = end_bit >= 0 ? end_bit : held_end() * 8;
      const std::optional<std::uint64_t> check =
          peek(start + kMagicBits, static_cast<int>(kCheckBits));
      if (!check) {
        end(Damage::kStopsShort);
        return;
      }
      build_stream(start, stop, static_cast<std::uint32_t>(*check), one_);
      const Outcome outcome = decode_block();
      if (outcome == Outcome::checked) {
        bit_ = stop;
        release_before(bit_);
        return;
      }
      if (end_bit < 0) {
        end(outcome == Outcome::short_data ? Damage::kStopsShort : Damage::kDamaged);
        return;
      }
      if (chance == kChanceMagics) {
        end(Damage::kDamaged);
        return;
      }
      end_bit = find_magic(end_bit + 1, start);
    }
  }

  // one: "BZh9", the bits from start to stop, the end marker and the check.
  void build_stream(std::int64_t start, std::int64_t stop, std::uint32_t check,
                    std::vector<char>& one) const {
    const std::int64_t bits = stop - start;
    one.resize(static_cast<std::size_t>(bits / 8 + 16));
    one.resize(4);
    std::memcpy(one.data(), "BZh9", 4);
    const std::uint8_t* data = comp_.data() + (start / 8 - base_);
    const int shift = static_cast<int>(start % 8);
    const std::int64_t whole = bits / 8;
    for (std::int64_t k = 0; k < whole; ++k) {
      const unsigned byte =
          shift == 0
              ? data[k]
              : ((unsigned{data[k]} << shift) | (unsigned{data[k + 1]} >> (8 - shift))) & 0xFFU;
      one.push_back(static_cast<char>(byte));
    }
    BitWriter writer(one);
    const int rest = static_cast<int>(bits % 8);
    if (rest > 0) {
      const bool next = shift > 0 && start / 8 + whole + 1 < held_end();
      const unsigned byte =
          (unsigned{data[whole]} << shift) | (next ? unsigned{data[whole + 1]} >> (8 - shift) : 0U);
      writer.put((byte & 0xFFU) >> (8 - rest), rest);
    }
    writer.put(kEndMagic, static_cast<int>(kMagicBits));
    writer.put(check, static_cast<int>(kCheckBits));
    writer.flush();
  }

  // Decodes one_ into text_; a text longer than that is given out as it is
  // decoded again, once it has been checked.
  Outcome decode_block() {
    Decoded decoded = decode_one(one_, std::move(text_), *memory_);
    text_ = std::move(decoded.text);
    if (decoded.outcome != Outcome::checked) return decoded.outcome;
    if (!decoded.longer) {
      text_end_ = decoded.made;
      return Outcome::checked;
    }
    stream_ = bz_stream{};
    memory_->serve(stream_);
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
    stream_.next_in = one_.data();
    stream_.avail_in = static_cast<unsigned>(one_.size());
    streaming_ = true;
    return Outcome::checked;
  }

  std::size_t stream_out(std::span<char> out) {
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1U << 30));
    const int result = BZ2_bzDecompress(&stream_);
    const std::size_t made = std::min<std::size_t>(out.size(), 1U << 30) - stream_.avail_out;
    if (result != BZ_OK) {
      BZ2_bzDecompressEnd(&stream_);
      streaming_ = false;
      // Checked once already: only a file changed since fails now.
      if (result != BZ_STREAM_END) end(Damage::kDamaged);
    }
    return made;
  }

  const console::TextFile& file_;
  std::vector<std::uint8_t> comp_;  // bytes of the file from base_ on
  std::int64_t base_;
  bool file_ended_ = false;
  std::int64_t bit_;  // the next unit's first bit
  std::vector<char> one_;
  std::vector<char> text_;
  std::size_t text_at_ = 0;
  std::size_t text_end_ = 0;
  // The source's, shared with the decodings ahead, which may outlive a run
  // given up.
  std::shared_ptr<BlockMemory> memory_;
  bz_stream stream_{};
  bool streaming_ = false;
  struct Ahead {
    std::int64_t start = 0;  // the block's first bit
    std::int64_t stop = 0;   // the first bit after it, if no chance magic cut it short
    std::future<Decoded> result;
  };
  std::deque<Ahead> ahead_;  // blocks being decoded on other threads, in order
  std::size_t width_ = 0;    // how many of them at most
  bool ended_ = false;
  Damage damage_ = Damage::kNone;
};

// Every run of a source draws on the same memory for its decodings.
class Bzip2Codec final : public Codec {
 public:
  explicit Bzip2Codec(const console::TextFile& file) : file_(file) {}
  [[nodiscard]] std::unique_ptr<DecodeRun> start(std::int64_t where) const override {
    return std::make_unique<Bzip2Run>(file_, where, memory_);
  }

 private:
  const console::TextFile& file_;
  std::shared_ptr<BlockMemory> memory_ = std::make_shared<BlockMemory>();
};

}  // namespace

bool looks_like_bzip2(std::string_view head) {
  if (head.size() < 10 || head[0] != 'B' || head[1] != 'Z' || head[2] != 'h' || head[3] < '1' ||
      head[3] > '9') {
    return false;
  }
  std::uint64_t magic = 0;
  for (std::size_t k = 4; k < 10; ++k) magic = (magic << 8) | static_cast<unsigned char>(head[k]);
  return magic == kBlockMagic || magic == kEndMagic;
}

std::unique_ptr<DecodedSource> open_bzip2(const console::TextFile& file, DecodedLimits limits) {
  return open_decoded(file, std::make_unique<Bzip2Codec>(file), limits);
}

}  // namespace blv::viewer
