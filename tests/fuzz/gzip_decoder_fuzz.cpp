// Fuzzes the gzip source: arbitrary bytes, taken as a gzip file, must never
// end the program; the text read in order must agree with zlib's decoding of
// the same bytes (equal where zlib decodes them all, and up to where the
// shorter one stops otherwise); and reads at random offsets, which resume at
// the access points and go on with parked decoders, must give the same bytes
// as the reading in order.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/text_file.hpp"
#include "fuzz_support.hpp"
#include "viewer/gzip_source.hpp"
#include "viewer/gzip_stream.hpp"

namespace {

namespace t = blv::testing;

struct Reference {
  std::string text;
  bool whole = false;  // every member decoded and checked, and nothing but members follows
};

// zlib's reading: members one after another while the bytes after one start
// another, as the gzip tools read them.
Reference zlib_reading(std::string_view bytes) {
  Reference out;
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) t::fail("zlib");
  std::vector<unsigned char> buffer(64 * 1024);
  std::size_t at = 0;
  for (;;) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    int result = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      result = inflate(&z, Z_NO_FLUSH);
      out.text.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (result == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
    if (result != Z_STREAM_END) break;
    at = bytes.size() - z.avail_in;
    if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) != 0x1f) {
      out.whole = true;
      break;
    }
    inflateReset(&z);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  blv::viewer::GzipOptions options;
  options.first_spacing = std::int64_t{1} << input.number(6, 14);
  options.most_points = input.count(6) + 2;
  options.chunk = static_cast<std::size_t>(input.number(1, 5000));
  options.ahead = static_cast<std::size_t>(input.number(1, 9000));
  options.most_decoders = input.count(3) + 1;
  const std::size_t piece = static_cast<std::size_t>(input.number(1, 20000));
  // Half the inputs read without the first pass's thread, as on one CPU.
  options.first_pass_thread = piece % 2 == 0;
  const std::string bytes = input.rest();

  const blv::console::TextFile file(t::write_scratch_file(bytes));
  if (!blv::viewer::gz::is_gzip(file)) return 0;
  const blv::viewer::GzipSource source(file, options);
  std::string text;
  std::vector<char> buffer(piece);
  for (;;) {
    const std::size_t got = source.read_at(static_cast<std::int64_t>(text.size()), buffer);
    text.append(buffer.data(), got);
    if (got < piece) break;
    t::check(text.size() < (std::size_t{64} << 20), "the text runs on past any fuzz input's");
  }
  t::check(source.length_known(), "the length is not known after a read to the end");
  t::check(source.length() == static_cast<std::int64_t>(text.size()),
           "the length is not the text's");

  const Reference reference = zlib_reading(bytes);
  if (reference.whole) {
    t::check(text == reference.text, "the text is not zlib's: " + t::escaped(text.substr(0, 200)) +
                                         " against " + t::escaped(reference.text.substr(0, 200)));
    t::check(source.damage() == blv::viewer::ByteSource::Damage::kNone,
             "whole data told as damaged");
  } else {
    const std::size_t common = std::min(text.size(), reference.text.size());
    t::check(text.compare(0, common, reference.text, 0, common) == 0,
             "the text and zlib's differ before either stops");
  }

  // Random reads from what the input has left of its choices.
  t::check_random_reads(bytes, text, [&](std::int64_t offset, std::span<char> into) {
    return source.read_at(offset, into);
  });
  return 0;
}
