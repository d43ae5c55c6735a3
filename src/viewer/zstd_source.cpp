/*
 * Decodes zstd data from a given file offset through one streaming context, reading compressed
 * bytes into a buffer as they run out. Each decode call fills the caller's span or stops early
 * where a frame ends. The position and restart point are worked out from what the decoder has left
 * unread in that buffer, so they hold for the moment after the latest decode call.
 */
#include "viewer/zstd_source.hpp"

#include <zstd.h>

#include <vector>

namespace blv::viewer {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;

class ZstdRun final : public DecodeRun {
 public:
  ZstdRun(const console::TextFile& file, std::int64_t where)
      : file_(file), next_read_(where), context_(ZSTD_createDCtx()), buffer_(kReadSize) {
    if (context_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdRun() override { ZSTD_freeDCtx(context_); }

  std::size_t decode(std::span<char> out) override {
    if (ended_) return 0;
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
      if (input_.pos == input_.size) {
        const std::size_t got = file_.read_at(next_read_, buffer_);
        next_read_ += static_cast<std::int64_t>(got);
        input_ = {buffer_.data(), got, 0};
        if (got == 0) {
          ended_ = true;
          // At a frame's end the data may stop without damage; an empty file passes too, as the
          // flag starts true.
          if (!at_frame_end_) damage_ = Damage::kStopsShort;
          break;
        }
      }
      const std::size_t left = ZSTD_decompressStream(context_, &output, &input_);
      if (ZSTD_isError(left) != 0) {
        ended_ = true;
        damage_ = Damage::kDamaged;
        break;
      }
      // A frame that gave no output, such as a skippable one, does not stop the loop, so 0 never
      // stands for a mere frame end.
      at_frame_end_ = left == 0;
      // A frame's end is a restart point: the caller must see it.
      if (at_frame_end_ && output.pos > 0) break;
    }
    return output.pos;
  }
  [[nodiscard]] Damage damage() const override { return damage_; }
  [[nodiscard]] std::int64_t file_position() const override {
    // Bytes read ahead are not yet decoded: with 131072 read from offset 0 and 1000 consumed, the
    // position is 1000.
    return next_read_ - static_cast<std::int64_t>(input_.size - input_.pos);
  }
  [[nodiscard]] std::int64_t restart() const override {
    // The flag can stay true after the run ends, so ended_ is tested as well.
    return at_frame_end_ && !ended_ ? file_position() : -1;
  }

 private:
  const console::TextFile& file_;
  std::int64_t next_read_;
  ZSTD_DCtx* context_;
  std::vector<char> buffer_;
  ZSTD_inBuffer input_{nullptr, 0, 0};
  bool at_frame_end_ = true;  // a run starts at a frame's start
  bool ended_ = false;
  Damage damage_ = Damage::kNone;
};

}  // namespace

bool looks_like_zstd(std::string_view head) {
  // Guards head[0] and the three bytes after it below.
  if (head.size() < 4) return false;
  if (head.starts_with("\x28\xB5\x2F\xFD")) return true;
  // Skippable frames: 50 to 5F, 2A, 4D, 18.
  return (static_cast<unsigned char>(head[0]) & 0xF0) == 0x50 &&
         head.substr(1, 3) == "\x2A\x4D\x18";
}

std::unique_ptr<DecodedSource> open_zstd(const console::TextFile& file, DecodedLimits limits) {
  return open_decoded(file, std::make_unique<RunCodec<ZstdRun>>(file), limits);
}

}  // namespace blv::viewer
