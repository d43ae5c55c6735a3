// Fuzzes the bzip2, xz and zstd sources: arbitrary bytes, taken as one of the
// formats (the first byte chooses which), must never end the program nor
// read on without end; the text read in order has the length the source
// reports at its end; and reads at random offsets, which start again from the
// restart points and go on with kept decoders, give the same bytes as the
// reading in order. Small cache stretches and few restart points make the
// thinning and the eviction happen on small inputs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/text_file.hpp"
#include "fuzz_support.hpp"
#include "viewer/bzip2_source.hpp"
#include "viewer/decoded_source.hpp"
#include "viewer/xz_source.hpp"
#include "viewer/zstd_source.hpp"

namespace t = blv::testing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const int format = input.number(0, 2);
  blv::viewer::DecodedLimits limits;
  limits.stretch = std::size_t{64} << input.number(0, 12);
  limits.stretches = input.count(6) + 2;
  limits.most_points = input.count(8) + 4;
  limits.idle_runs = input.count(3);
  const std::size_t piece = static_cast<std::size_t>(input.number(1, 20000));
  const std::string bytes = input.rest();

  const blv::console::TextFile file(t::write_scratch_file(bytes));
  std::unique_ptr<blv::viewer::DecodedSource> source;
  if (format == 0) source = blv::viewer::open_bzip2(file, limits);
  if (format == 1) source = blv::viewer::open_xz(file, limits);
  if (format == 2) source = blv::viewer::open_zstd(file, limits);
  if (!source) return 0;

  std::string text;
  std::vector<char> buffer(piece);
  for (;;) {
    const std::size_t got = source->read_at(static_cast<std::int64_t>(text.size()), buffer);
    text.append(buffer.data(), got);
    if (got < piece) break;
    t::check(text.size() < (std::size_t{256} << 20), "the text runs on past any fuzz input's");
  }
  t::check(source->length_known(), "the length is not known after a read to the end");
  t::check(source->length() == static_cast<std::int64_t>(text.size()),
           "the length is not the text's");

  t::check_random_reads(bytes, text, [&](std::int64_t offset, std::span<char> into) {
    return source->read_at(offset, into);
  });
  return 0;
}
