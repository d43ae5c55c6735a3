// The machinery every restartable format shares: the first pass that decodes
// as the reads ask, the restart points it leaves, the stretch cache and the
// decoders parked between reads. One mutex guards it all; a decode runs
// with it released, so readers on several threads decode in parallel.

#include "viewer/decoded_source.hpp"

#include <algorithm>
#include <utility>

namespace blv::viewer {

DecodedSource::DecodedSource(const console::TextFile& file, std::unique_ptr<Codec> codec,
                             DecodedLimits limits)
    : file_(file), codec_(std::move(codec)), limits_(limits) {
  limits_.stretch = std::max<std::size_t>(limits_.stretch, 64);
  limits_.stretches = std::max<std::size_t>(limits_.stretches, 2);
  limits_.most_points = std::max<std::size_t>(limits_.most_points, 4);
  points_.push_back({codec_->first(), 0, 0});
  cache_.resize(limits_.stretches);
}

DecodedSource::~DecodedSource() = default;

std::size_t DecodedSource::from_cache(std::int64_t offset, std::span<char> buffer) const {
  for (Stretch& entry : cache_) {
    const auto size = static_cast<std::int64_t>(entry.bytes.size());
    if (entry.start < 0 || offset < entry.start || offset >= entry.start + size) continue;
    entry.used = ++clock_;
    const auto from = static_cast<std::size_t>(offset - entry.start);
    const std::size_t n = std::min(buffer.size(), entry.bytes.size() - from);
    std::copy_n(entry.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, buffer.begin());
    return n;
  }
  return 0;
}

bool DecodedSource::ended_at(std::int64_t offset) const {
  if (!finished_ || offset < known_) return false;
  // Data that stopped short may have been completed since: the file has grown.
  if (damage_ == Damage::kStopsShort && file_.length() > file_length_at_end_) {
    finished_ = false;
    damage_ = Damage::kNone;
    return false;
  }
  return true;
}

std::size_t DecodedSource::read_at(std::int64_t offset, std::span<char> buffer) const {
  if (offset < 0) return 0;
  std::size_t done = 0;
  const auto stretch = static_cast<std::int64_t>(limits_.stretch);
  std::unique_lock lock(mutex_);
  std::int64_t tried = -1;  // the stretch decoded for this read that still did not hold it
  while (done < buffer.size()) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t got = from_cache(at, buffer.subspan(done));
    if (got > 0) {
      done += got;
      continue;
    }
    if (ended_at(at)) break;
    const std::int64_t start = at / stretch * stretch;
    if (start == tried) break;  // the file has changed under the text decoded before
    const bool ahead = start + stretch > known_;
    if (std::find(filling_.begin(), filling_.end(), start) != filling_.end() ||
        (ahead && ahead_busy_)) {
      changed_.wait(lock);
      continue;
    }
    fill_stretch(start, lock);
    tried = start;
  }
  return done;
}

void DecodedSource::keep_stretch(std::int64_t start, std::vector<char>& bytes) const {
  // An empty entry, else the one read longest ago; the text's first stretch
  // stays, for Home.
  Stretch* slot = nullptr;
  for (Stretch& entry : cache_) {
    if (entry.start == start) {
      slot = &entry;
      break;
    }
    if (entry.start == 0) continue;
    if (slot == nullptr || entry.start < 0 || (slot->start >= 0 && entry.used < slot->used)) {
      slot = &entry;
    }
  }
  if (slot == nullptr) return;
  slot->start = start;
  slot->bytes.swap(bytes);
  slot->used = ++clock_;
}

void DecodedSource::add_point(const RestartPoint& point) const {
  const RestartPoint& last = points_.back();
  if (point.text <= last.text || point.text - last.text < point_gap_) return;
  if (points_.size() >= limits_.most_points) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < points_.size(); k += 2) points_[kept++] = points_[k];
    points_.resize(kept);
    point_gap_ = points_.back().text / static_cast<std::int64_t>(kept);
    if (point.text - points_.back().text < point_gap_) return;
  }
  points_.push_back(point);
}

void DecodedSource::fill_stretch(std::int64_t start, std::unique_lock<std::mutex>& lock) const {
  const std::int64_t end = start + static_cast<std::int64_t>(limits_.stretch);
  const bool ahead = end > known_;
  // The decoder kept nearest before the stretch, unless a restart point lies
  // nearer still.
  const auto point = std::prev(
      std::upper_bound(points_.begin(), points_.end(), start,
                       [](std::int64_t text, const RestartPoint& p) { return text < p.text; }));
  std::unique_ptr<DecodeRun> run;
  std::int64_t text = point->text;
  const std::int64_t where = point->where;
  auto best = idle_.end();
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (it->text <= start && it->text >= text && (best == idle_.end() || it->text > best->text)) {
      best = it;
    }
  }
  if (best != idle_.end()) {
    run = std::move(best->run);
    text = best->text;
    idle_.erase(best);
  }
  filling_.push_back(start);
  // Readers at work at once each need the stretches they are between kept:
  // three more for each beyond the first.
  const std::size_t wanted = limits_.stretches + 3 * (filling_.size() - 1);
  if (cache_.size() < wanted) cache_.resize(wanted);
  if (ahead) ahead_busy_ = true;
  std::vector<RestartPoint> passed;
  std::vector<std::pair<std::int64_t, std::vector<char>>> decoded;
  bool ended = false;
  Damage damage = Damage::kNone;
  std::int64_t file_position = 0;

  struct Relock {
    std::unique_lock<std::mutex>& lock;
    ~Relock() {
      if (!lock.owns_lock()) lock.lock();
    }
  };
  {
    Relock relock{lock};
    lock.unlock();
    try {
      if (!run) run = codec_->start(where);
      if (ahead) run->read_ahead();
      // Decodes one piece of at most want bytes; the text passed on the way
      // is kept when it lies ahead of the first pass (other readers are about
      // to ask for it), else only the stretch asked for.
      while (text < end && !ended) {
        const std::int64_t piece_end = text < start ? std::min(start, text + end - start) : end;
        std::vector<char> bytes(static_cast<std::size_t>(piece_end - text));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
          const std::size_t n = run->decode(std::span<char>(bytes).subspan(filled));
          if (n == 0) {
            ended = true;
            damage = run->damage();
            break;
          }
          filled += n;
          const std::int64_t restart = run->restart();
          if (restart >= 0) {
            passed.push_back(
                {restart, text + static_cast<std::int64_t>(filled), run->file_position()});
          }
        }
        bytes.resize(filled);
        const std::int64_t piece_start = text;
        text += static_cast<std::int64_t>(filled);
        if (filled > 0 && (piece_start >= start || (ahead && text > known_))) {
          decoded.emplace_back(piece_start, std::move(bytes));
        }
      }
      file_position = run->file_position();
    } catch (...) {
      lock.lock();
      filling_.erase(std::find(filling_.begin(), filling_.end(), start));
      if (ahead) ahead_busy_ = false;
      changed_.notify_all();
      throw;
    }
  }

  for (auto& [piece_start, bytes] : decoded) keep_stretch(piece_start, bytes);
  for (const RestartPoint& p : passed) add_point(p);
  if (text > known_) {
    known_ = text;
    known_file_ = file_position;
  }
  if (ended && text >= known_ && !finished_) {
    finished_ = true;
    damage_ = damage;
    known_file_ = file_position;
    if (damage == Damage::kStopsShort) file_length_at_end_ = file_.length();
  }
  if (!ended) {
    idle_.push_back({std::move(run), text});
    if (idle_.size() > limits_.idle_runs) idle_.erase(idle_.begin());
  }
  filling_.erase(std::find(filling_.begin(), filling_.end(), start));
  if (ahead) ahead_busy_ = false;
  changed_.notify_all();
}

std::int64_t DecodedSource::length() const {
  const std::lock_guard lock(mutex_);
  return known_;
}

bool DecodedSource::length_known() const {
  const std::lock_guard lock(mutex_);
  return finished_;
}

ByteSource::FileProgress DecodedSource::file_progress(std::int64_t text_offset) const {
  const std::int64_t length = file_.length();
  const std::lock_guard lock(mutex_);
  if (text_offset >= known_) return {std::min(known_file_, length), length};
  const auto point = std::prev(
      std::upper_bound(points_.begin(), points_.end(), text_offset,
                       [](std::int64_t text, const RestartPoint& p) { return text < p.text; }));
  return {std::min(point->file, length), length};
}

Damage DecodedSource::damage() const {
  const std::lock_guard lock(mutex_);
  return damage_;
}

bool DecodedSource::random_access() const {
  const std::lock_guard lock(mutex_);
  // A point where the text ends leads nowhere.
  return std::any_of(points_.begin(), points_.end(),
                     [&](const RestartPoint& p) { return p.text > 0 && p.text < known_; });
}

std::int64_t DecodedSource::read_stretch() const {
  const std::lock_guard lock(mutex_);
  const auto inside = std::count_if(points_.begin(), points_.end(),
                                    [&](const RestartPoint& p) { return p.text < known_; });
  if (!finished_ || inside < 2) return 0;
  const std::int64_t spacing = known_ / inside;
  std::int64_t stretch = std::int64_t{8} << 20;
  while (stretch < spacing * 8) stretch *= 2;
  return stretch <= known_ / 2 ? stretch : 0;
}

bool DecodedSource::reads_anywhere() const {
  return read_stretch() > 0;
}

std::unique_ptr<DecodedSource> open_decoded(const console::TextFile& file,
                                            std::unique_ptr<Codec> codec, DecodedLimits limits) {
  {
    const std::unique_ptr<DecodeRun> trial = codec->start(codec->first());
    char first = 0;
    if (trial->decode(std::span<char>(&first, 1)) == 0 && trial->damage() == Damage::kDamaged) {
      return nullptr;
    }
  }
  return std::make_unique<DecodedSource>(file, std::move(codec), limits);
}

}  // namespace blv::viewer
