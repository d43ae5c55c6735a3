// The display's reader of lines. A row reads its line only as far as its
// window; when the window fills before the line's end, the end is looked for a
// short way ahead and otherwise taken from the index, so a line of any length
// costs a row no more than a short one. Past the indexed lines (after a load
// that was stopped) there is no index to ask, and the reader reads on.

#include "viewer/line_cursor.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "viewer/line_ends.hpp"

namespace blv::viewer {
namespace {

constexpr std::size_t kCacheSize = 16 * 1024;  // as byte_at reads by default
// Runs of zeros are read in large pieces; a run this long is remembered.
constexpr std::size_t kZeroRead = 1 << 20;
constexpr std::int64_t kLongRun = 64 * 1024;
constexpr std::size_t kMostRuns = 4096;
// How far a full window looks for its line's end before it asks the index.
constexpr std::int64_t kLookAhead = 16 * 1024;
// The most that a row reads of its line. Only runs of zeros (dropped from the
// text) or a line past the indexed ones can make a row read this far; the
// bound keeps every redraw short (a few milliseconds a row at most), so the
// keys are never kept waiting behind a damaged or sparse file.
constexpr std::int64_t kRowReach = std::int64_t{8} << 20;
// More bytes can change how the last few of a text read as UTF-8 (a sequence
// is at most four bytes, and marks join the character before them): a
// character counts as settled when this many bytes follow it.
constexpr std::size_t kSettled = 4;

// The cells of the characters of a UTF-8 text that more bytes cannot change.
[[nodiscard]] std::int64_t settled_cells(std::string_view text) {
  std::int64_t cells = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const console::TextCharacter c =
        console::next_character(text.substr(at), console::Reading::kUtf8);
    at += static_cast<std::size_t>(c.size.value());
    if (at + kSettled > text.size()) break;
    cells += c.cells.value();
  }
  return cells;
}

// The characters of a UTF-8 text that take its cells skip + 1 to skip +
// width; a wide character cut by either edge gives a blank for its half.
[[nodiscard]] std::string utf8_window(std::string_view text, std::int64_t skip,
                                      std::int64_t width) {
  std::string window;
  std::int64_t cell = 0;  // cells of the text before the character at `at`
  std::size_t at = 0;
  while (at < text.size()) {
    const console::TextCharacter c =
        console::next_character(text.substr(at), console::Reading::kUtf8);
    const auto size = static_cast<std::size_t>(c.size.value());
    const std::int64_t end = cell + c.cells.value();
    if (end - skip > width) {
      if (cell - skip < width && cell >= skip) window += ' ';
      break;
    }
    if (cell >= skip) {
      window.append(text.substr(at, size));
    } else if (end > skip) {
      window += ' ';
    }
    cell = end;
    at += size;
  }
  return window;
}

}  // namespace

std::int64_t ZeroRuns::end_of_run_at(std::int64_t offset) const {
  auto after = runs_.upper_bound(offset);
  if (after == runs_.begin()) return -1;
  --after;
  return offset < after->second ? after->second : -1;
}

void ZeroRuns::add(std::int64_t begin, std::int64_t end) {
  if (runs_.size() >= kMostRuns) runs_.erase(runs_.begin());
  runs_[begin] = end;
}

LineCursor::LineCursor(const ByteSource& source, const LineIndex& index, std::int64_t line,
                       ZeroRuns* zero_runs)
    : source_(source),
      index_(index),
      line_(std::max<std::int64_t>(line, 1)),
      start_(1),
      zero_runs_(zero_runs) {
  start_ = line_ <= index_.line_count() ? index_.line_start(line_, source_) : index_.end_position();
}

int LineCursor::line_end_after(std::int64_t offset) const {
  return bytes::line_end_length(byte_at(offset), [&] { return byte_at(offset + 1); });
}

int LineCursor::byte_at(std::int64_t offset, std::size_t read_size) const {
  if (offset < cache_offset_ || offset >= cache_offset_ + static_cast<std::int64_t>(cache_size_)) {
    cache_.resize(read_size);
    cache_offset_ = offset;
    cache_size_ = source_.read_at(offset, std::span<char>(cache_));
    if (cache_size_ == 0) return -1;
  }
  return static_cast<unsigned char>(cache_[static_cast<std::size_t>(offset - cache_offset_)]);
}

std::int64_t LineCursor::next_line_from(std::int64_t offset, std::int64_t limit) const {
  std::int64_t at = offset;
  while (at - offset < limit) {
    if (byte_at(at) < 0) return at;
    const char* begin = cache_.data() + (at - cache_offset_);
    const char* end = cache_.data() + cache_size_;
    const char* found = bytes::find_text_end(begin, end);
    const std::int64_t found_at = at + (found - begin);
    if (found == end) {
      at = found_at;
      continue;
    }
    return found_at + line_end_after(found_at);
  }
  return -1;
}

std::int64_t LineCursor::skip_zeros(std::int64_t offset, std::int64_t limit) const {
  std::int64_t at = offset;
  // A run met before is taken as it was, if its last byte is still a zero.
  if (zero_runs_ != nullptr) {
    const std::int64_t end = std::min(zero_runs_->end_of_run_at(at), limit);
    if (end > at && byte_at(end - 1) == 0) at = end;
  }
  // Large reads only once the run has outlasted an ordinary one, so a row
  // that meets a short run, or a remembered one, allocates nothing more.
  std::size_t read_size = kCacheSize;
  while (at < limit && byte_at(at, read_size) == 0) {
    read_size = kZeroRead;
    const char* begin = cache_.data() + (at - cache_offset_);
    const char* end = cache_.data() + std::min<std::int64_t>(static_cast<std::int64_t>(cache_size_),
                                                             limit - cache_offset_);
    const char* other = bytes::skip_zeros(begin, end);
    at += other - begin;
    if (other != end) break;
  }
  if (zero_runs_ != nullptr && at - offset >= kLongRun) zero_runs_->add(offset, at);
  return at;
}

bool LineCursor::at_end() const {
  if (beyond_reach_) return true;
  const int c = byte_at(start_ - 1);
  return c < 0 || c == bytes::kSub;
}

void LineCursor::gather(std::string& text, std::size_t upto, Reach& reach) const {
  while (text.size() < upto && reach.at < reach.limit) {
    const int c = byte_at(reach.at);
    if (c < 0 || bytes::ends_text(c)) {
      reach.next = reach.at + line_end_after(reach.at);
      return;
    }
    if (c == 0) {
      reach.at = skip_zeros(reach.at, reach.limit);
      continue;
    }
    ++reach.at;
    text.push_back(static_cast<char>(c));
  }
}

std::string LineCursor::read_window(console::ColumnCount column, console::ColumnCount width,
                                    console::Reading reading) {
  const std::int64_t skip = std::max<std::int64_t>(column.value(), 1) - 1;
  const std::int64_t cells = skip + width.value();
  Reach reach{start_ - 1, start_ - 1 + kRowReach, -1};
  std::string text;  // the line's text from its start, as far as the window needs
  std::string window;
  if (reading == console::Reading::kCp437) {
    gather(text, static_cast<std::size_t>(cells), reach);
    if (std::cmp_greater(text.size(), skip)) window = text.substr(static_cast<std::size_t>(skip));
  } else {
    // Characters take one to four bytes and more with their marks: the text
    // is read on until its settled characters cover the window.
    std::size_t upto = static_cast<std::size_t>(cells) + kSettled * 4;
    for (;;) {
      gather(text, upto, reach);
      if (reach.next >= 0 || reach.at >= reach.limit || settled_cells(text) >= cells) break;
      upto *= 2;
    }
    window = utf8_window(text, skip, width.value());
  }
  const std::int64_t at = reach.at;
  std::int64_t next = reach.next;
  if (next < 0) next = next_line_from(at, kLookAhead);
  if (next < 0) {
    // The index knows where the line ends, also for its last line; only past
    // the indexed lines does the line have to be read to its end.
    if (line_ < index_.line_count()) {
      next = index_.line_start(line_ + 1, source_) - 1;
    } else if (line_ == index_.line_count()) {
      next = index_.end_position() - 1;
    } else {
      next = next_line_from(at, reach.limit - at);
    }
  }
  // Past the indexed lines, a line whose end lies beyond a row's reach hides
  // where the next one starts: the rows below it stay blank.
  if (next < 0) {
    beyond_reach_ = true;
    next = at;
  }
  ++line_;
  start_ = next + 1;
  return window;
}

}  // namespace blv::viewer
