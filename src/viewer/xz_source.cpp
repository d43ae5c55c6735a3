// The file is walked as the format lays it out, without its index (which a
// file cut off has lost): stream header, blocks, the index (checked and
// passed over), stream footer, padding, and the next stream. A block is
// decoded by liblzma's block decoder with the check its stream header names.
// A restart point is a block header's offset, with that check kept beside it
// in the low bits, as the block alone does not say it.

#include "viewer/xz_source.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace blv::viewer {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr int kCheckBits = 4;
constexpr std::int64_t kAtBlock = 1 << kCheckBits;
constexpr int kWhereShift = kCheckBits + 1;
constexpr std::size_t kStreamHeader = LZMA_STREAM_HEADER_SIZE;

class XzRun final : public DecodeRun {
 public:
  XzRun(const console::TextFile& file, std::int64_t where)
      : file_(file), buffer_(kReadSize), read_(where >> kWhereShift) {
    if ((where & kAtBlock) != 0) {
      check_ = static_cast<lzma_check>(where & (kAtBlock - 1));
      state_ = State::block_header;
    }
  }
  ~XzRun() override {
    lzma_end(&block_);
    lzma_end(&index_);
  }

  std::size_t decode(std::span<char> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && state_ != State::ended) {
      switch (state_) {
        case State::stream_header:
          stream_header();
          break;
        case State::block_header:
          block_header();
          break;
        case State::block:
          if (block(out, produced)) return produced;  // a block's end: a restart point
          break;
        case State::index:
          index();
          break;
        case State::stream_footer:
          stream_footer();
          break;
        case State::padding:
          padding();
          break;
        case State::ended:
          break;
      }
    }
    return produced;
  }
  [[nodiscard]] Damage damage() const override { return damage_; }
  [[nodiscard]] std::int64_t file_position() const override {
    return read_ - static_cast<std::int64_t>(end_ - at_);
  }
  [[nodiscard]] std::int64_t restart() const override {
    if (state_ != State::block_header) return -1;
    return (file_position() << kWhereShift) | kAtBlock | static_cast<std::int64_t>(check_);
  }

 private:
  enum class State { stream_header, block_header, block, index, stream_footer, padding, ended };

  void end(Damage damage) {
    state_ = State::ended;
    damage_ = damage;
  }

  // At least n bytes at at_, reading more as needed; false at the file's end.
  bool need(std::size_t n) {
    if (end_ - at_ >= n) return true;
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    while (end_ < n) {
      const std::size_t got = file_.read_at(
          read_,
          std::span<char>(reinterpret_cast<char*>(buffer_.data()) + end_, buffer_.size() - end_));
      if (got == 0) return false;
      read_ += static_cast<std::int64_t>(got);
      end_ += got;
    }
    return true;
  }
  [[nodiscard]] const std::uint8_t* here() const { return buffer_.data() + at_; }
  [[nodiscard]] bool at_file_end() { return !need(1); }

  // The stream header or footer at at_ (both are 12 bytes), decoded into flags.
  bool stream_flags(lzma_ret (*read_flags)(lzma_stream_flags*, const std::uint8_t*),
                    lzma_stream_flags& flags) {
    if (!need(kStreamHeader)) {
      end(Damage::kStopsShort);
      return false;
    }
    if (read_flags(&flags, here()) != LZMA_OK) {
      end(Damage::kDamaged);
      return false;
    }
    at_ += kStreamHeader;
    return true;
  }

  void stream_header() {
    lzma_stream_flags flags{};
    if (!stream_flags(lzma_stream_header_decode, flags)) return;
    check_ = flags.check;
    state_ = State::block_header;
  }

  void block_header() {
    if (!need(1)) {
      end(Damage::kStopsShort);
      return;
    }
    if (here()[0] == 0) {
      state_ = State::index;
      if (lzma_index_decoder(&index_, &index_list_, UINT64_MAX) != LZMA_OK) end(Damage::kDamaged);
      return;
    }
    const std::uint32_t size = lzma_block_header_size_decode(here()[0]);
    if (!need(size)) {
      end(Damage::kStopsShort);
      return;
    }
    std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
    // The decoder reads and writes the block's description until the block ends.
    header_ = lzma_block{};
    header_.version = 1;
    header_.check = check_;
    header_.header_size = size;
    header_.filters = filters.data();
    if (lzma_block_header_decode(&header_, nullptr, here()) != LZMA_OK) {
      end(Damage::kDamaged);
      return;
    }
    at_ += size;
    const lzma_ret ready = lzma_block_decoder(&block_, &header_);
    header_.filters = nullptr;
    lzma_filters_free(filters.data(), nullptr);
    if (ready != LZMA_OK) {
      end(Damage::kDamaged);
      return;
    }
    state_ = State::block;
  }

  // True at the block's end after output was produced.
  bool block(std::span<char> out, std::size_t& produced) {
    if (at_ == end_ && !need(1)) {
      end(Damage::kStopsShort);
      return false;
    }
    block_.next_in = here();
    block_.avail_in = end_ - at_;
    block_.next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    block_.avail_out = out.size() - produced;
    const lzma_ret result = lzma_code(&block_, LZMA_RUN);
    at_ = static_cast<std::size_t>(block_.next_in - buffer_.data());
    const std::size_t made = out.size() - produced - block_.avail_out;
    produced += made;
    if (result == LZMA_STREAM_END) {
      state_ = State::block_header;
      return produced > 0;
    }
    if (result != LZMA_OK) end(Damage::kDamaged);
    return false;
  }

  void index() {
    if (at_ == end_ && !need(1)) {
      end(Damage::kStopsShort);
      return;
    }
    index_.next_in = here();
    index_.avail_in = end_ - at_;
    const lzma_ret result = lzma_code(&index_, LZMA_RUN);
    at_ = static_cast<std::size_t>(index_.next_in - buffer_.data());
    if (result == LZMA_STREAM_END) {
      lzma_index_end(index_list_, nullptr);
      index_list_ = nullptr;
      state_ = State::stream_footer;
    } else if (result != LZMA_OK) {
      end(Damage::kDamaged);
    }
  }

  void stream_footer() {
    lzma_stream_flags flags{};
    if (stream_flags(lzma_stream_footer_decode, flags)) state_ = State::padding;
  }

  // Stream padding comes in groups of four zero bytes; then another stream, or the end.
  void padding() {
    if (at_file_end()) {
      end(Damage::kNone);
      return;
    }
    if (!need(4)) {
      end(Damage::kDamaged);
      return;
    }
    if (std::all_of(here(), here() + 4, [](std::uint8_t b) { return b == 0; })) {
      at_ += 4;
      return;
    }
    state_ = State::stream_header;
  }

  const console::TextFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;   // the next byte to decode in buffer_
  std::size_t end_ = 0;  // the bytes read into buffer_
  std::int64_t read_;    // the file offset just past buffer_'s bytes
  State state_ = State::stream_header;
  lzma_check check_ = LZMA_CHECK_NONE;
  lzma_block header_{};
  lzma_stream block_ = LZMA_STREAM_INIT;
  lzma_stream index_ = LZMA_STREAM_INIT;
  lzma_index* index_list_ = nullptr;
  Damage damage_ = Damage::kNone;
};

}  // namespace

bool looks_like_xz(std::string_view head) {
  return head.starts_with(
      std::string_view("\xFD"
                       "7zXZ\0",
                       6));
}

std::unique_ptr<DecodedSource> open_xz(const console::TextFile& file, DecodedLimits limits) {
  return open_decoded(file, std::make_unique<RunCodec<XzRun>>(file), limits);
}

}  // namespace blv::viewer
