// Fuzzes the display's reading of lines: arbitrary bytes in a file, indexed
// and read through the line cursor from a line on, must give the lines of the
// plain reference reading. Inputs may be shifted to just before the cursor's
// read sizes, so that CR LF pairs, NULs and 26s land on a read's boundary.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_file.hpp"
#include "fuzz_support.hpp"
#include "support/reference_lines.hpp"
#include "viewer/line_cursor.hpp"
#include "viewer/line_index.hpp"
#include "viewer/plain_source.hpp"

namespace {

namespace t = blv::testing;
using blv::viewer::LineCursor;
using blv::viewer::LineIndex;

// The cursor's read sizes are its own business; these cover the likely ones.
constexpr std::int64_t kBoundaries[] = {4096, 8192, 16384, 65536};
// Wider than any line of the inputs: the window is the whole line.
constexpr std::size_t kWholeLine = std::size_t{1} << 20;

std::string describe(std::int64_t line, std::string_view what) {
  return std::string(what) + " (reading from line " + std::to_string(line) + ")";
}

// Reads every line from line on and compares it with the reference reading.
void read_and_compare(const blv::viewer::ByteSource& source, const LineIndex& index,
                      std::string_view bytes, std::int64_t line) {
  const std::vector<t::ReferenceLine> all = t::reference_lines(bytes);
  LineCursor cursor(source, index, line);
  for (std::size_t k = static_cast<std::size_t>(line - 1); k < all.size(); ++k) {
    if (cursor.at_end()) t::fail(describe(line, "at_end before line " + std::to_string(k + 1)));
    const std::string text = cursor.read_window(1, kWholeLine);
    if (text != all[k].text) {
      t::fail(describe(line, "line " + std::to_string(k + 1) + " is " + t::escaped(text) +
                                 ", expected " + t::escaped(all[k].text)));
    }
  }
  t::check(cursor.at_end(), describe(line, "not at_end after the last line"));
  t::check(cursor.at_end(), describe(line, "at_end changed by asking twice"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const std::uint8_t shape = input.byte();
  const std::uint8_t shift = input.byte();
  const std::uint8_t line_choice = input.byte();
  std::string bytes = input.rest();
  if ((shape & 0x80U) != 0) {
    // Filler of one long line, so the input's first bytes sit just before a boundary.
    const std::int64_t boundary = kBoundaries[shape & 3U];
    const auto filler = static_cast<std::size_t>(boundary - (shift % 16));
    bytes.insert(0, filler, (shape & 0x40U) != 0 ? 'x' : '\0');
  }

  const blv::console::TextFile file(t::write_scratch_file(bytes));
  const blv::viewer::PlainSource source(file);
  const LineIndex index = blv::viewer::build_index(source, [](std::int64_t) { return true; });
  const auto lines = static_cast<std::int64_t>(t::reference_lines(bytes).size());
  t::check(index.line_count() == lines, "the index counts " + std::to_string(index.line_count()) +
                                            " lines, expected " + std::to_string(lines));
  read_and_compare(source, index, bytes, 1);
  if (lines > 0) read_and_compare(source, index, bytes, 1 + line_choice % lines);
  return 0;
}
