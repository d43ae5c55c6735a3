// Fuzzes the line index: built over arbitrary bytes with small blocks and one
// to three threads, it must number the lines and give their starts exactly as
// the plain reference reading does, answer line_at consistently with those
// starts, report its progress in order, and keep a correct prefix when the
// progress callback stops it. Some inputs get a line longer than any stretch
// the index scans, so that its far checkpoints are exercised too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_file.hpp"
#include "fuzz_support.hpp"
#include "support/reference_lines.hpp"
#include "viewer/line_index.hpp"
#include "viewer/plain_source.hpp"

namespace {

namespace t = blv::testing;
using blv::console::TextFile;
using blv::viewer::LineIndex;

std::string numbers(std::string_view what, std::int64_t got, std::int64_t expected) {
  return std::string(what) + ": " + std::to_string(got) + ", expected " + std::to_string(expected);
}

// The line that holds the byte at position, by the reference starts.
std::int64_t reference_line_at(const std::vector<t::ReferenceLine>& lines, std::int64_t position) {
  const auto after =
      std::upper_bound(lines.begin(), lines.end(), position,
                       [](std::int64_t p, const t::ReferenceLine& line) { return p < line.start; });
  return after == lines.begin() ? 1 : after - lines.begin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const int threads = input.number(1, 3);
  const std::uint8_t block_choice = input.byte();
  const int stop_after = input.number(0, 7);  // progress calls before stopping; 0: never
  const std::uint8_t long_line = input.byte();
  std::string bytes = input.rest();
  if ((long_line & 0x80U) != 0) {
    const std::size_t at = bytes.empty() ? 0 : (long_line & 0x7FU) % bytes.size();
    bytes.insert(at, std::size_t{70000} + (long_line & 0x3FU), 'x');
  }
  const std::size_t block_size = block_choice < 240 ? std::size_t{1} + block_choice * 2U
                                                    : std::size_t{1} << (block_choice - 228);

  const TextFile text_file(t::write_scratch_file(bytes));
  const blv::viewer::PlainSource file(text_file);
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::vector<std::int64_t> progress;
  const LineIndex index = blv::viewer::build_index(
      file,
      [&](std::int64_t done) {
        progress.push_back(done);
        return stop_after == 0 || static_cast<int>(progress.size()) < stop_after;
      },
      {threads, block_size});

  for (std::size_t i = 1; i < progress.size(); ++i) {
    t::check(progress[i] >= progress[i - 1],
             numbers("progress went back", progress[i], progress[i - 1]));
  }
  for (const std::int64_t done : progress) {
    t::check(done >= 0 && done <= length, numbers("progress beyond the file", done, length));
  }

  const std::vector<t::ReferenceLine> lines = t::reference_lines(bytes);
  const auto expected_count = static_cast<std::int64_t>(lines.size());
  const std::int64_t count = index.line_count();
  const bool stopped = stop_after != 0 && static_cast<int>(progress.size()) >= stop_after;
  if (stopped) {
    t::check(count <= expected_count,
             numbers("stopped index has more lines", count, expected_count));
  } else {
    t::check(index.complete(), "an index that was never stopped is not complete");
    t::check(count == expected_count, numbers("line_count", count, expected_count));
  }
  for (std::int64_t n = 1; n <= count; ++n) {
    const std::int64_t start = index.line_start(n, file);
    const std::int64_t expected = lines[static_cast<std::size_t>(n - 1)].start;
    if (start != expected)
      t::fail(numbers("line_start(" + std::to_string(n) + ")", start, expected));
  }
  if (count == 0) return 0;

  const std::int64_t end = index.end_position();
  const std::int64_t last_start = lines[static_cast<std::size_t>(count - 1)].start;
  t::check(end > last_start && end <= length + 1, numbers("end_position", end, last_start));
  if (!stopped) {
    const std::int64_t data_end =
        static_cast<std::int64_t>(std::min(bytes.find('\x1a'), bytes.size())) + 1;
    t::check(end == data_end || end == data_end + 1, numbers("end_position", end, data_end));
  }

  // line_at at every line start and the byte before it, and past the end.
  auto expect_line_at = [&](std::int64_t position) {
    if (position < 1) return;
    const std::int64_t expected =
        position >= end ? count : std::min(reference_line_at(lines, position), count);
    const std::int64_t got = index.line_at(position, file);
    if (got != expected)
      t::fail(numbers("line_at(" + std::to_string(position) + ")", got, expected));
  };
  const std::int64_t step = std::max<std::int64_t>(1, count / 200);
  for (std::int64_t n = 1; n <= count; n += step) {
    const std::int64_t start = lines[static_cast<std::size_t>(n - 1)].start;
    expect_line_at(start);
    expect_line_at(start - 1);
    expect_line_at(start + 1);
  }
  expect_line_at(end);
  expect_line_at(length + 5);
  return 0;
}
