#pragma once
// The text of an xz file. Its blocks decode independently, so each block
// start is a restart point: a file written with several blocks (xz -T, or
// --block-size) is read anywhere from the block before; a file of one block,
// plain xz's output, only from its start. Several streams one after the
// other, and the padding between them, are read as one text.

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/text_file.hpp"
#include "viewer/decoded_source.hpp"

namespace blv::viewer {

// True when the file's first bytes are an xz stream header's magic.
[[nodiscard]] bool looks_like_xz(std::string_view head);
// The file's text, or null when its data does not decode from its start.
[[nodiscard]] std::unique_ptr<DecodedSource> open_xz(const console::TextFile& file,
                                                     DecodedLimits limits = {});

}  // namespace blv::viewer
