// The plain file's reads are the file's own: a short read is its end.

#include "viewer/plain_source.hpp"

namespace blv::viewer {

std::size_t PlainSource::read_at(std::int64_t offset, std::span<char> buffer) const {
  return file_.read_at(offset, buffer);
}

std::int64_t PlainSource::length() const {
  return file_.length();
}

}  // namespace blv::viewer
