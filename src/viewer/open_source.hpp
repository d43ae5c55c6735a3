#pragma once
// The one place where the viewer decides what the bytes of an open file are
// as text: the file's own bytes, or what they decode to.

#include <memory>

#include "console/text_file.hpp"
#include "viewer/byte_source.hpp"

namespace blv::viewer {

// The text of file, which outlives the source.
[[nodiscard]] std::unique_ptr<ByteSource> open_source(const console::TextFile& file);

}  // namespace blv::viewer
