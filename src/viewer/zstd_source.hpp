#pragma once
// The text of a zstd file. Its frames decode independently, so each frame
// start is a restart point: a file of many frames (pzstd's, or several .zst
// files joined) is read anywhere from the frame before; a file of one frame,
// the zstd tool's usual output, only from its start. Skippable frames are
// passed over.

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/text_file.hpp"
#include "viewer/decoded_source.hpp"

namespace blv::viewer {

// True when the file's first bytes are a zstd frame's or a skippable frame's.
[[nodiscard]] bool looks_like_zstd(std::string_view head);
// The file's text, or null when its data does not decode from its start.
[[nodiscard]] std::unique_ptr<DecodedSource> open_zstd(const console::TextFile& file,
                                                       DecodedLimits limits = {});

}  // namespace blv::viewer
