// Every file is read as its own bytes for now; a format known by its first
// bytes gets its own source here.

#include "viewer/open_source.hpp"

#include "viewer/plain_source.hpp"

namespace blv::viewer {

std::unique_ptr<ByteSource> open_source(const console::TextFile& file) {
  return std::make_unique<PlainSource>(file);
}

}  // namespace blv::viewer
