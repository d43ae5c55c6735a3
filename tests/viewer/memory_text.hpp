#pragma once
// A text held in memory that knows its length only as far as reads have
// gone, until one of them reaches its end: what a compressed file looks like
// to the viewer while its first pass decodes it. The file it stands for is
// file_ratio times shorter than the text, for the loading box's share.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "viewer/byte_source.hpp"

namespace blv::testing {

class DecodedText final : public viewer::ByteSource {
 public:
  explicit DecodedText(std::string text, std::int64_t file_ratio = 4)
      : text_(std::move(text)), file_ratio_(file_ratio) {}

  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override {
    const auto size = static_cast<std::int64_t>(text_.size());
    const std::int64_t count =
        std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(buffer.size()));
    std::copy_n(text_.begin() + offset * (count > 0 ? 1 : 0), count, buffer.begin());
    std::int64_t known = known_.load();
    while (offset + count > known && !known_.compare_exchange_weak(known, offset + count)) {
    }
    if (count < static_cast<std::int64_t>(buffer.size())) ended_ = true;
    return static_cast<std::size_t>(count);
  }
  [[nodiscard]] std::int64_t length() const override { return known_; }
  [[nodiscard]] bool length_known() const override { return ended_; }
  [[nodiscard]] FileProgress file_progress(std::int64_t text_offset) const override {
    return {text_offset / file_ratio_,
            (static_cast<std::int64_t>(text_.size()) + file_ratio_ - 1) / file_ratio_};
  }

 private:
  std::string text_;
  std::int64_t file_ratio_;
  mutable std::atomic<std::int64_t> known_{0};
  mutable std::atomic<bool> ended_{false};
};

}  // namespace blv::testing
