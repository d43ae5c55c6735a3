// The first half of viewing a file: the loading box and the building of the
// line index behind it. The index is built in large blocks; after each block
// the box's percentage and bar are brought up to date and painted (only when
// the percentage changes), and the keyboard is looked at for Esc.

#include "viewer/loading.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "console/console.hpp"
#include "widgets/box.hpp"

namespace blv::viewer {
namespace {

constexpr int kBarRow = 15;
constexpr int kBarColumn = 15;
constexpr int kBarWidth = 50;
constexpr int kPercentRow = 14;
constexpr int kNameRow = 12;
constexpr char kFullBlock = '\xdb';
// The box's interior, columns 14 to 65: a centred text of this length fills it.
constexpr std::size_t kInteriorWidth = 52;
constexpr std::string_view kReadingFile = "Reading File ";
constexpr std::string_view kCut = "...";

// "Reading File " and the name, within the box. A longer name loses its start,
// not its end: the end is what tells a rotated log from the others.
std::string reading_title(std::string_view name, console::Reading reading) {
  const auto room = static_cast<std::int64_t>(kInteriorWidth - kReadingFile.size());
  if (console::text_cells(name, reading) <= room) {
    return std::string(kReadingFile) + std::string(name);
  }
  const auto kept = room - static_cast<std::int64_t>(kCut.size());
  return std::string(kReadingFile) + std::string(kCut) +
         std::string(console::last_cells(name, kept, reading));
}

void draw_box_and_track(std::string_view name, console::Reading reading) {
  console::clear_screen();
  console::set_colour(11, 1);
  widgets::draw_box(13, 66, 10, 17, 1, 176);
  console::set_colour(15, 1);
  widgets::centre_text(kNameRow, reading_title(name, reading), reading);
  console::move_cursor(kBarRow, kBarColumn);
  console::set_colour(std::nullopt, 0);
  console::put_text(std::string(kBarWidth, ' '), console::Ending::kNewLine);
}

void draw_progress(int percent) {
  console::set_colour(15, 1);
  widgets::centre_text(kPercentRow, " " + std::to_string(percent) + "%");
  console::move_cursor(kBarRow, kBarColumn);
  console::set_colour(11, 0);
  console::put_text(std::string(static_cast<std::size_t>(bar_length(percent)), kFullBlock),
                    console::Ending::kNewLine);
}

// True when an Esc is among the keys waiting; the others are dropped.
bool esc_pressed() {
  for (console::Key key = console::read_key(); !key.empty(); key = console::read_key()) {
    if (key == console::keys::kEsc) return true;
  }
  return false;
}

}  // namespace

int percent_read(std::int64_t next_position, std::int64_t length) {
  if (length <= 0) return 100;
  const std::int64_t position = std::clamp<std::int64_t>(next_position, 0, length);
  // Exact integer rounding, halves to the even neighbour.
  const std::int64_t scaled = position * 100;
  std::int64_t percent = scaled / length;
  const std::int64_t twice_rest = 2 * (scaled % length);
  if (twice_rest > length || (twice_rest == length && percent % 2 == 1)) ++percent;
  return static_cast<int>(percent);
}

int bar_length(int percent) {
  const int half = percent / 2;
  return (percent % 2 == 1 && half % 2 == 1) ? half + 1 : half;
}

LineIndex load_index(const ByteSource& source, std::string_view name, IndexOptions options,
                     console::Reading reading) {
  draw_box_and_track(name, reading);
  int shown = -1;  // no percentage drawn yet
  // The figure for the text indexed up to bytes_done, painted when it changes.
  const auto show = [&](std::int64_t bytes_done) {
    // Until a line has been read there is no percentage to show: an empty
    // file and one whose first byte is 26 never show one.
    if (bytes_done <= 0) return;
    // The share of the file itself: for a text decoded from it, the part of
    // the file the decoding has consumed. The figure is that of the next
    // line's position, as when the lines are counted one by one.
    const ByteSource::FileProgress read = source.file_progress(bytes_done);
    if (read.length <= 0) return;
    const int percent = percent_read(read.done + 1, read.length);
    if (percent != shown) {
      draw_progress(percent);
      console::paint();
      shown = percent;
    }
  };
  // An Esc typed before the load began (with the Enter that chose the file)
  // is seen once the first line is read: that line alone is kept.
  console::settle_keys();
  const bool stop_at_once = esc_pressed();
  if (stop_at_once) options.most_lines = 1;
  // Otherwise the keyboard is looked at after every block, so an Esc keeps
  // the lines the box's figure had reached when it came, within a block.
  options.progress_every = std::chrono::microseconds(0);
  const auto keep_going = [&](std::int64_t bytes_done) {
    show(bytes_done);
    return stop_at_once || !esc_pressed();
  };
  LineIndex index = build_index(source, keep_going, options);
  // A file of the kernel's says it is empty, or shorter than it is, and a
  // log may have grown during the load: read on to the end of the data.
  index.extend(source, keep_going, options);
  // The box ends on the share of the file that the kept lines cover.
  show(index.end_position() - 1);
  return index;
}

}  // namespace blv::viewer
