// Fuzzes the reading of file number 1: arbitrary bytes in a file, read with
// read_line, at_end and seek_to, must give the lines and line positions of the
// plain reference reading. Inputs may be shifted to just before the reader's
// buffer size, so that CR LF pairs, NULs and 26s land on a buffer boundary.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/error.hpp"
#include "console/text_file.hpp"
#include "fuzz_support.hpp"
#include "reference_lines.hpp"

namespace {

namespace t = blv::testing;
using blv::console::TextFile;

// The reader's buffer size is its own business; these cover the likely ones.
constexpr std::int64_t kBoundaries[] = {4096, 8192, 16384, 65536};

std::string describe(std::int64_t position, std::string_view what) {
  return std::string(what) + " (reading from position " + std::to_string(position) + ")";
}

// Reads every line from where the file stands and compares it with the
// reference reading from the same position.
void read_and_compare(TextFile& file, std::string_view bytes, std::int64_t from) {
  const std::vector<t::ReferenceLine> expected = t::reference_lines(bytes, from);
  for (const t::ReferenceLine& line : expected) {
    if (file.at_end()) t::fail(describe(from, "at_end before line " + std::to_string(line.start)));
    if (file.position() != line.start) {
      t::fail(describe(from, "line starts at " + std::to_string(file.position()) + ", expected " +
                                 std::to_string(line.start)));
    }
    const std::string text = file.read_line();
    if (text != line.text) {
      t::fail(describe(from, "line at " + std::to_string(line.start) + " is " + t::escaped(text) +
                                 ", expected " + t::escaped(line.text)));
    }
  }
  t::check(file.at_end(), describe(from, "not at_end after the last line"));
  t::check(file.at_end(), describe(from, "at_end changed by asking twice"));
  bool stopped = false;
  try {
    static_cast<void>(file.read_line());
  } catch (const blv::console::ErrorStop& stop) {
    stopped = std::string_view(stop.what()) == blv::console::message::kInputPastEndOfFile;
  }
  t::check(stopped, describe(from, "read_line at the end is not \"Input past end of file\""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const std::uint8_t shape = input.byte();
  const std::uint8_t shift = input.byte();
  const std::uint8_t seek_choice = input.byte();
  std::string bytes = input.rest();
  if ((shape & 0x80U) != 0) {
    // Filler of one long line, so the input's first bytes sit just before a boundary.
    const std::int64_t boundary = kBoundaries[shape & 3U];
    const auto filler = static_cast<std::size_t>(boundary - (shift % 16));
    bytes.insert(0, filler, (shape & 0x40U) != 0 ? 'x' : '\0');
  }

  TextFile file(t::write_scratch_file(bytes));
  read_and_compare(file, bytes, 1);

  // seek_to a line start (as the viewer does), then anywhere, then back to 1.
  const std::vector<t::ReferenceLine> lines = t::reference_lines(bytes);
  const auto length = static_cast<std::int64_t>(bytes.size());
  if (!lines.empty()) {
    const std::int64_t start = lines[seek_choice % lines.size()].start;
    file.seek_to(start);
    read_and_compare(file, bytes, start);
  }
  const std::int64_t anywhere = 1 + (static_cast<std::int64_t>(seek_choice) * 7919) % (length + 3);
  file.seek_to(anywhere);
  if (anywhere > length) {
    t::check(file.at_end(), "seek_to past the end is not at_end");
  } else {
    read_and_compare(file, bytes, anywhere);
  }
  file.seek_to(1);
  read_and_compare(file, bytes, 1);
  return 0;
}
