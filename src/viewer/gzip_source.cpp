// A gzip file's text, read at any offset from any thread.
//
// Three ways to a byte:
// - The ring: the text the first pass decoded last, a chunk at a time, into a
//   buffer of a fixed size. The first pass runs at most `ahead` past the end
//   of the reads that follow it, so the index that counts the lines reads
//   them from here while the next chunk is decoded. Past the decoded text a
//   read waits for the first pass, or, once it has ended, decodes on itself
//   (a file that has grown).
// - A parked decoder: a read that starts where one stopped, or within the
//   last stretch it decoded, goes on with it.
// - An access point: a fresh decoder resumes at the nearest point before the
//   read and decodes on to it.
//
// The first pass holds its decoder under frontier_mutex, a chunk at a time;
// the ring and the first pass's progress are under ring_mutex, the points
// under points_mutex, the parked decoders under pool_mutex. A decode runs
// under none of the last three, so reads on several threads decode in
// parallel. Order of locks: frontier, then ring.

#include "viewer/gzip_source.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "viewer/gzip_stream.hpp"

namespace blv::viewer {
namespace {

// What a parked decoder keeps of the text it decoded last, and keeps of that
// when it decodes on: a read that steps back a little (the line before, or
// the look-ahead of a search past its block) finds it there.
constexpr std::size_t kWindow = 96 * 1024;
constexpr std::size_t kKeep = 48 * 1024;
constexpr std::size_t kCursorInput = 32 * 1024;
constexpr std::size_t kFrontierInput = 128 * 1024;
constexpr std::size_t kSamples = 64;

bool is_raw(const gz::AccessPoint& point) {
  return !point.state.empty() && point.state.back() == 0;
}

struct Cursor {
  explicit Cursor(const console::TextFile& file) : inflater(file, false, kCursorInput) {
    window.resize(kWindow);
  }
  [[nodiscard]] std::int64_t end() const { return inflater.text_offset(); }
  [[nodiscard]] std::int64_t begin() const { return end() - static_cast<std::int64_t>(size); }

  gz::Inflater inflater;
  std::vector<char> window;  // the text [begin(), end())
  std::size_t size = 0;
  std::uint64_t last_use = 0;
};

}  // namespace

struct GzipSource::Shared {
  Shared(const console::TextFile& compressed, const GzipOptions& chosen)
      : file(compressed),
        options(chosen),
        frontier(compressed, true, kFrontierInput),
        ring(options.ahead + 2 * options.chunk),
        spacing(std::max<std::int64_t>(options.first_spacing, 1)) {
    gz::AccessPoint start;
    start.in_member = false;
    points.push_back(std::make_shared<const gz::AccessPoint>(std::move(start)));
    next_point = spacing;
  }

  // One chunk of the first pass, under frontier_mutex: into the ring, or into
  // into (the buffer of a read at the decoded end), with its end kept in the
  // ring. False when the data ended before the chunk was full.
  bool advance(std::span<char> into = {});
  // Takes the text from begin on out of the ring, once no read copies it.
  void make_room(std::int64_t begin);
  // Copies the end of text, decoded at at, into the ring.
  void keep_in_ring(std::int64_t at, std::span<const char> text);
  // With no first pass running: decodes on from at, the decoded end, if the
  // file holds more now (a file that grows, or a first pass on the reading
  // thread), into into when it is given (direct: the bytes that went there).
  // False when there is nothing more.
  bool grow(std::int64_t at, std::span<char> into, std::size_t& direct);
  void add_point();
  // Compresses one point the first pass left uncompressed; false when none is.
  bool compress_one();
  // Copies text at pos from the ring, waiting for the first pass or growing
  // the text past its end. before_ring: pos lies before what the ring holds.
  std::size_t from_ring(std::int64_t pos, std::span<char> out, bool& before_ring);
  std::size_t from_cursor(std::int64_t pos, std::span<char> out);
  std::unique_ptr<Cursor> take_cursor(std::int64_t pos);
  void park(std::unique_ptr<Cursor> cursor);
  std::shared_ptr<const gz::AccessPoint> point_before(std::int64_t pos) const;
  // The first pass's thread: decode_ahead until the data ends.
  void run();
  void decode_ahead();

  const console::TextFile& file;
  const GzipOptions options;

  std::mutex frontier_mutex;
  gz::Inflater frontier;

  mutable std::mutex ring_mutex;
  std::condition_variable ring_changed;
  std::vector<char> ring;
  std::int64_t ring_begin = 0;
  std::atomic<std::int64_t> decoded{0};
  std::int64_t read_mark = 0;           // the end of the reads served from the ring
  std::int64_t wanted = 0;              // the furthest a waiting read asks for
  std::multiset<std::int64_t> copying;  // where the reads copying from the ring now start
  std::atomic<bool> running{true};
  bool stop = false;
  gz::StreamEnd end = gz::StreamEnd::kNone;
  std::int64_t input_done = 0;
  std::int64_t input_seen = 0;  // how far into the file the decoding has looked
  bool over = false;         // the text can grow no more
  std::exception_ptr error;  // what ended the first pass, when not the data's end
  // (text decoded, file bytes taken in) after each chunk, for the percentage.
  std::deque<std::pair<std::int64_t, std::int64_t>> samples;

  mutable std::mutex points_mutex;
  std::vector<std::shared_ptr<const gz::AccessPoint>> points;
  std::int64_t spacing;
  std::int64_t next_point;
  std::atomic<int> raw_points{0};  // points whose state is not compressed yet

  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Cursor>> parked;
  std::uint64_t clock = 0;

  std::thread thread;
};

void GzipSource::Shared::add_point() {
  // Compressed later, by the reads that follow the first pass, so the
  // decoding never waits for it.
  auto point = std::make_shared<const gz::AccessPoint>(frontier.access_point(false));
  const std::lock_guard lock(points_mutex);
  if (point->in_member) ++raw_points;
  points.push_back(std::move(point));
  if (points.size() > options.most_points) {
    // The spacing doubles and the points off its multiples go: the points
    // stay evenly spread over the text, as many as before at most, whatever
    // its length.
    spacing *= 2;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (points[k]->text % spacing == 0) {
        points[kept++] = std::move(points[k]);
      } else if (is_raw(*points[k])) {
        --raw_points;
      }
    }
    points.resize(kept);
  }
  next_point = (frontier.text_offset() / spacing + 1) * spacing;
}

bool GzipSource::Shared::compress_one() {
  if (raw_points.load() == 0) return false;
  std::shared_ptr<const gz::AccessPoint> raw;
  {
    const std::lock_guard lock(points_mutex);
    for (const auto& point : points) {
      if (is_raw(*point)) {
        raw = point;
        break;
      }
    }
  }
  if (!raw) return false;
  auto compressed = std::make_shared<gz::AccessPoint>(*raw);
  gz::compress_point(*compressed);
  const std::lock_guard lock(points_mutex);
  // The point may have been thinned away meanwhile.
  const auto at = std::find(points.begin(), points.end(), raw);
  if (at != points.end()) {
    *at = std::move(compressed);
    --raw_points;
  }
  return true;
}

bool GzipSource::Shared::advance(std::span<char> into) {
  const std::int64_t at = decoded.load();
  const std::size_t size = ring.size();
  const auto place = static_cast<std::size_t>(at % static_cast<std::int64_t>(size));
  // A chunk ends where the next point is due, so the points lie on the
  // spacing's multiples: a search's workers each start at one.
  const auto to_point = std::max<std::int64_t>(next_point - at, 1);
  const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(into.empty() ? std::min(options.chunk, size - place) : into.size()),
      to_point));
  char* const to = into.empty() ? ring.data() + place : into.data();
  if (into.empty())
    make_room(at + static_cast<std::int64_t>(room) - static_cast<std::int64_t>(size));
  const std::size_t got = frontier.decode(std::span<char>(to, room));
  if (!into.empty()) keep_in_ring(at, std::span<const char>(to, got));
  const gz::StreamEnd ended = frontier.ended();
  if (frontier.at_point() && frontier.text_offset() >= next_point) {
    add_point();
  }
  {
    const std::lock_guard lock(ring_mutex);
    decoded.store(at + static_cast<std::int64_t>(got));
    end = ended;
    input_done = frontier.input_used();
    input_seen = frontier.input_seen();
    over = frontier.over();
    samples.emplace_back(decoded.load(), input_done);
    if (samples.size() > kSamples) samples.pop_front();
  }
  ring_changed.notify_all();
  return got == room;
}

void GzipSource::Shared::make_room(std::int64_t begin) {
  // The text about to be written over leaves the ring first, once no read
  // still copies it.
  std::unique_lock lock(ring_mutex);
  ring_begin = std::max(ring_begin, begin);
  ring_changed.wait(lock, [&] { return copying.empty() || *copying.begin() >= ring_begin; });
}

void GzipSource::Shared::keep_in_ring(std::int64_t at, std::span<const char> text) {
  // The end of it, for the reads that step back a little (the byte before a
  // block, which says whether a line starts there).
  const std::size_t size = ring.size();
  const std::size_t keep = std::min(text.size(), size / 2);
  const std::int64_t from = at + static_cast<std::int64_t>(text.size() - keep);
  make_room(from);
  const auto place = static_cast<std::size_t>(from % static_cast<std::int64_t>(size));
  const std::size_t first = std::min(keep, size - place);
  const char* const source = text.data() + text.size() - keep;
  std::memcpy(ring.data() + place, source, first);
  std::memcpy(ring.data(), source + first, keep - first);
}

void GzipSource::Shared::run() {
  try {
    decode_ahead();
  } catch (...) {
    // A read of the file that failed (the error stop of a damaged disk): it
    // is thrown again on the thread that reads the text, which stops there.
    const std::lock_guard lock(ring_mutex);
    error = std::current_exception();
  }
  while (compress_one()) {
  }
  {
    const std::lock_guard lock(ring_mutex);
    running.store(false);
  }
  ring_changed.notify_all();
}

void GzipSource::Shared::decode_ahead() {
  for (;;) {
    {
      std::unique_lock lock(ring_mutex);
      ring_changed.wait(lock, [&] {
        return stop || decoded.load() <
                           std::max(read_mark + static_cast<std::int64_t>(options.ahead), wanted);
      });
      if (stop) break;
    }
    const std::lock_guard frontier_lock(frontier_mutex);
    if (!advance()) break;
  }
}

bool GzipSource::Shared::grow(std::int64_t at, std::span<char> into, std::size_t& direct) {
  direct = 0;
  const std::lock_guard frontier_lock(frontier_mutex);
  {
    const std::lock_guard lock(ring_mutex);
    if (over) return false;
  }
  // Most calls find the file as it was: a look at its length says so.
  if (frontier.ended() != gz::StreamEnd::kNone && file.length() <= frontier.input_seen()) {
    return false;
  }
  const std::int64_t before = decoded.load();
  // Another read has decoded on meanwhile: the text at is there to copy.
  if (before != at) return true;
  (void)advance(into);
  if (!into.empty()) direct = static_cast<std::size_t>(decoded.load() - before);
  while (compress_one()) {
  }
  return decoded.load() > before;
}

std::size_t GzipSource::Shared::from_ring(std::int64_t pos, std::span<char> out,
                                          bool& before_ring) {
  before_ring = false;
  // The reads that follow the first pass wait for it most of the time: they
  // compress the points it leaves.
  (void)compress_one();
  std::size_t done = 0;
  std::unique_lock lock(ring_mutex);
  while (done < out.size()) {
    const std::int64_t at = pos + static_cast<std::int64_t>(done);
    if (at < ring_begin) {
      before_ring = done == 0;
      break;
    }
    const std::int64_t have = decoded.load();
    if (at < have) {
      const std::size_t size = ring.size();
      const auto place = static_cast<std::size_t>(at % static_cast<std::int64_t>(size));
      const std::size_t n =
          std::min({out.size() - done, static_cast<std::size_t>(have - at), size - place});
      // Copied without the lock, so the first pass decodes on meanwhile; it
      // writes over no text that a read still copies.
      const auto mark = copying.insert(at);
      lock.unlock();
      std::memcpy(out.data() + done, ring.data() + place, n);
      lock.lock();
      copying.erase(mark);
      done += n;
      read_mark = std::max(read_mark, at + static_cast<std::int64_t>(n));
      ring_changed.notify_all();
      continue;
    }
    if (running.load()) {
      // Asks for no more than the ring holds beyond at, so the text waited
      // for is still there when it comes.
      wanted = std::max(wanted,
                        at + static_cast<std::int64_t>(std::min(out.size() - done, options.ahead)));
      ring_changed.notify_all();
      ring_changed.wait(lock, [&] { return decoded.load() > at || !running.load() || stop; });
      if (stop) break;
      continue;
    }
    if (error) std::rethrow_exception(error);
    lock.unlock();
    // A long read decodes straight into its buffer; a short one through the ring.
    const std::span<char> rest = out.subspan(done);
    std::size_t direct = 0;
    const bool more = grow(at, rest.size() >= options.chunk ? rest : std::span<char>{}, direct);
    lock.lock();
    done += direct;
    if (!more) break;
  }
  return done;
}

std::shared_ptr<const gz::AccessPoint> GzipSource::Shared::point_before(std::int64_t pos) const {
  const std::lock_guard lock(points_mutex);
  const auto after =
      std::upper_bound(points.begin(), points.end(), pos,
                       [](std::int64_t p, const auto& point) { return p < point->text; });
  return *(after - 1);
}

std::unique_ptr<Cursor> GzipSource::Shared::take_cursor(std::int64_t pos) {
  const std::shared_ptr<const gz::AccessPoint> point = point_before(pos);
  std::unique_ptr<Cursor> cursor;
  {
    const std::lock_guard lock(pool_mutex);
    // The parked decoder that reaches pos soonest, if it is sooner than a
    // decoder started at the point.
    std::size_t best = parked.size();
    std::int64_t best_gap = pos - point->text;
    for (std::size_t k = 0; k < parked.size(); ++k) {
      const Cursor& c = *parked[k];
      if (pos < c.begin()) continue;
      const std::int64_t gap = std::max<std::int64_t>(pos - c.end(), 0);
      if (gap < best_gap || (gap == best_gap && best == parked.size())) {
        best = k;
        best_gap = gap;
      }
    }
    if (best < parked.size() && best_gap <= pos - point->text) {
      cursor = std::move(parked[best]);
      parked.erase(parked.begin() + static_cast<std::ptrdiff_t>(best));
      return cursor;
    }
    // None goes on: the one used longest ago starts afresh, rather than a new
    // one made and another dropped.
    if (!parked.empty()) {
      const auto oldest =
          std::min_element(parked.begin(), parked.end(),
                           [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
      cursor = std::move(*oldest);
      parked.erase(oldest);
    }
  }
  if (!cursor) cursor = std::make_unique<Cursor>(file);
  cursor->inflater.resume(*point);
  cursor->size = 0;
  return cursor;
}

void GzipSource::Shared::park(std::unique_ptr<Cursor> cursor) {
  const std::lock_guard lock(pool_mutex);
  cursor->last_use = ++clock;
  parked.push_back(std::move(cursor));
  if (parked.size() > options.most_decoders) {
    const auto oldest =
        std::min_element(parked.begin(), parked.end(),
                         [](const auto& a, const auto& b) { return a->last_use < b->last_use; });
    parked.erase(oldest);
  }
}

std::size_t GzipSource::Shared::from_cursor(std::int64_t pos, std::span<char> out) {
  std::unique_ptr<Cursor> cursor = take_cursor(pos);
  Cursor& c = *cursor;
  std::size_t done = 0;
  while (done < out.size()) {
    const std::int64_t at = pos + static_cast<std::int64_t>(done);
    if (at >= c.begin() && at < c.end()) {
      const auto from = static_cast<std::size_t>(at - c.begin());
      const std::size_t n = std::min(out.size() - done, c.size - from);
      std::memcpy(out.data() + done, c.window.data() + from, n);
      done += n;
      continue;
    }
    const std::size_t left = out.size() - done;
    if (at == c.end() && left >= kWindow) {
      // A long read that goes on where the decoder stands is decoded into
      // the caller's buffer itself, and only its end is kept.
      const std::size_t got = c.inflater.decode(out.subspan(done));
      const std::size_t keep = std::min(got, kKeep);
      const std::size_t old_keep = std::min(c.size, kKeep - keep);
      std::memmove(c.window.data(), c.window.data() + c.size - old_keep, old_keep);
      std::memcpy(c.window.data() + old_keep, out.data() + done + got - keep, keep);
      c.size = old_keep + keep;
      done += got;
      if (got < left) break;
      continue;
    }
    if (at - c.end() >= static_cast<std::int64_t>(kWindow)) {
      c.size = 0;  // text to pass over: none of it is kept
    } else if (c.size == kWindow) {
      std::memmove(c.window.data(), c.window.data() + kWindow - kKeep, kKeep);
      c.size = kKeep;
    }
    const std::size_t got =
        c.inflater.decode(std::span<char>(c.window.data() + c.size, kWindow - c.size));
    c.size += got;
    if (got == 0) break;
  }
  park(std::move(cursor));
  return done;
}

GzipSource::GzipSource(const console::TextFile& file, GzipOptions options)
    : shared_(std::make_unique<Shared>(file, options)) {
  if (!options.first_pass_thread) {
    shared_->running.store(false);
    return;
  }
  try {
    shared_->thread = std::thread([shared = shared_.get()] { shared->run(); });
  } catch (const std::system_error&) {
    // The system refuses the thread (a limit on processes or on memory): the
    // reads that reach past the decoded text decode on themselves, as they
    // do for a file that grows.
    shared_->running.store(false);
  }
}

GzipSource::~GzipSource() {
  {
    const std::lock_guard lock(shared_->ring_mutex);
    shared_->stop = true;
  }
  shared_->ring_changed.notify_all();
  if (shared_->thread.joinable()) shared_->thread.join();
}

std::size_t GzipSource::read_at(std::int64_t offset, std::span<char> buffer) const {
  Shared& shared = *shared_;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::int64_t pos = offset + static_cast<std::int64_t>(done);
    bool before_ring = false;
    std::size_t n = shared.from_ring(pos, buffer.subspan(done), before_ring);
    if (before_ring) {
      const std::int64_t have = shared.decoded.load();
      const auto most = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size() - done), have - pos));
      n = shared.from_cursor(pos, buffer.subspan(done, most));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t GzipSource::length() const {
  return shared_->decoded.load();
}

bool GzipSource::length_known() const {
  const Shared& shared = *shared_;
  if (shared.running.load()) return false;
  // A file that holds more than the decoding has taken in (a member
  // appended, or one still being written) has text past the length known:
  // the index reads on to a short read.
  std::int64_t taken = 0;
  {
    const std::lock_guard lock(shared.ring_mutex);
    if (shared.over) return true;
    taken = shared.input_seen;
  }
  return shared.file.length() <= taken;
}

ByteSource::FileProgress GzipSource::file_progress(std::int64_t text_offset) const {
  const Shared& shared = *shared_;
  const std::int64_t length = shared.file.length();
  const std::lock_guard lock(shared.ring_mutex);
  std::int64_t done = shared.input_done;
  for (const auto& [text, input] : shared.samples) {
    if (text >= text_offset) {
      done = input;
      break;
    }
  }
  return {std::min(done, length), length};
}

ByteSource::Damage GzipSource::damage() const {
  const std::lock_guard lock(shared_->ring_mutex);
  switch (shared_->end) {
    case gz::StreamEnd::kDamaged:
      return Damage::kDamaged;
    case gz::StreamEnd::kShort:
      return shared_->running.load() ? Damage::kNone : Damage::kStopsShort;
    default:
      return Damage::kNone;
  }
}

std::size_t GzipSource::memory_bytes() const {
  Shared& shared = *shared_;
  std::size_t bytes = sizeof(Shared) + shared.ring.capacity() + shared.frontier.memory_bytes();
  {
    const std::lock_guard lock(shared.points_mutex);
    for (const auto& point : shared.points) bytes += sizeof(*point) + point->state.capacity();
  }
  const std::lock_guard lock(shared.pool_mutex);
  for (const auto& cursor : shared.parked) {
    bytes += sizeof(Cursor) + cursor->window.capacity() + cursor->inflater.memory_bytes();
  }
  return bytes;
}

std::int64_t GzipSource::read_stretch() const {
  const std::lock_guard lock(shared_->points_mutex);
  return shared_->spacing;
}

std::size_t GzipSource::point_count() const {
  const std::lock_guard lock(shared_->points_mutex);
  return shared_->points.size();
}

}  // namespace blv::viewer
