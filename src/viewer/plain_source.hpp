#pragma once
// A plain file as the viewed text: its bytes are the text, read with pread
// at any offset, and it may grow while it is viewed.

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/text_file.hpp"
#include "viewer/byte_source.hpp"

namespace blv::viewer {

class PlainSource final : public ByteSource {
 public:
  // file outlives the source.
  explicit PlainSource(const console::TextFile& file) : file_(file) {}

  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override;
  [[nodiscard]] std::int64_t length() const override;

 private:
  const console::TextFile& file_;
};

}  // namespace blv::viewer
