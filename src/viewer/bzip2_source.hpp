#pragma once
// The text of a bzip2 file. Its blocks decode independently, so every block
// start is a restart point, and a read anywhere decodes one block (about
// 900 KB of text) from the block that holds it. Several streams one after
// the other (bzip2 files joined, pbzip2's output) are read as one text.

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/text_file.hpp"
#include "viewer/decoded_source.hpp"

namespace blv::viewer {

// True when the file's first bytes are a bzip2 stream header followed by a
// block's magic or the end of the stream.
[[nodiscard]] bool looks_like_bzip2(std::string_view head);
// The file's text, or null when its data does not decode from its start.
[[nodiscard]] std::unique_ptr<DecodedSource> open_bzip2(const console::TextFile& file,
                                                        DecodedLimits limits = {});

}  // namespace blv::viewer
