// What an open file's bytes are as text, decided by its content, never by its
// name: a compressed format is known by the bytes its data begins with, and
// then only if its data decodes; anything else is read as its own bytes.
//
// The formats are the table below: one row a format, its magic bytes and the
// opener that checks the data and returns its source (null when the data does
// not decode, so a file that only begins like one is read as its bytes).

#include "viewer/open_source.hpp"

#include <array>
#include <string_view>

#include "viewer/bzip2_source.hpp"
#include "viewer/cpus.hpp"
#include "viewer/gzip_source.hpp"
#include "viewer/gzip_stream.hpp"
#include "viewer/plain_source.hpp"
#include "viewer/xz_source.hpp"
#include "viewer/zstd_source.hpp"

namespace blv::viewer {
namespace {

// The most bytes a format looks at to know its data.
constexpr std::size_t kHeadBytes = 16;

struct Format {
  std::string_view name;
  // True when the file's first bytes (as many as it has, up to kHeadBytes)
  // may begin this format.
  bool (*begins)(std::string_view head);
  // The source for the file, or null when its data does not decode.
  std::unique_ptr<ByteSource> (*open)(const console::TextFile& file);
};

std::unique_ptr<ByteSource> open_gzip(const console::TextFile& file) {
  if (!gz::is_gzip(file)) return nullptr;
  GzipOptions options;
  options.first_pass_thread = usable_cpus() > 1;
  return std::make_unique<GzipSource>(file, options);
}

constexpr std::array kFormats = {
    Format{"gzip", [](std::string_view head) { return head.starts_with("\x1f\x8b\x08"); },
           open_gzip},
    Format{"bzip2", looks_like_bzip2,
           [](const console::TextFile& file) -> std::unique_ptr<ByteSource> {
             return open_bzip2(file);
           }},
    Format{
        "xz", looks_like_xz,
        [](const console::TextFile& file) -> std::unique_ptr<ByteSource> { return open_xz(file); }},
    Format{"zstd", looks_like_zstd,
           [](const console::TextFile& file) -> std::unique_ptr<ByteSource> {
             return open_zstd(file);
           }},
};

}  // namespace

std::unique_ptr<ByteSource> open_source(const console::TextFile& file) {
  std::array<char, kHeadBytes> bytes{};
  const std::string_view head(bytes.data(), file.read_at(0, bytes));
  for (const Format& format : kFormats) {
    if (!format.begins(head)) continue;
    if (std::unique_ptr<ByteSource> source = format.open(file)) return source;
  }
  return std::make_unique<PlainSource>(file);
}

}  // namespace blv::viewer
