// The benchmark driver: times the line index and the search on a real file,
// and writes the deterministic test logs that bench/compare.sh sets against
// wc and grep.
//
//   blv_bench generate FILE MEBIBYTES lf|crlf   a log of ~100-byte lines whose
//                                               last line alone holds kNeedle
//   blv_bench index FILE [--threads N] [--block BYTES]
//   blv_bench search FILE TEXT [--fold] [--threads N] [--block BYTES]
//                                               --fold: in any letter case
//   blv_bench grow FILE [--mib N] [--threads N]  the index extended after N MiB
//                                               (1) of lines appended to FILE
//   blv_bench rewritten-search FILE TEXT [--fold] [--threads N]
//                                               the search after a 26 is
//                                               written into FILE's first line
//
// index and search print one line of key=value pairs: the seconds taken, the
// lines, the index's bytes a line, the peak resident memory. grow prints the
// seconds of the extension and of a full build, and rewritten-search the
// seconds of the search before and after the byte was written. Both put FILE
// back as it was.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/ascii.hpp"
#include "console/error.hpp"
#include "console/text_file.hpp"
#include "viewer/block_pipeline.hpp"
#include "viewer/gzip_stream.hpp"
#include "viewer/line_index.hpp"
#include "viewer/open_source.hpp"
#include "viewer/plain_source.hpp"
#include "viewer/search_tuning.hpp"

namespace {

constexpr std::string_view kNeedle = "ZQXJ-UNIQUE-NEEDLE-7731";

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int usage() {
  std::cerr << "usage: blv_bench generate FILE MEBIBYTES lf|crlf\n"
               "       blv_bench index FILE [--threads N] [--block BYTES]\n"
               "       blv_bench inflate FILE.gz\n"
               "       blv_bench random-reads FILE.gz\n"
               "       blv_bench search FILE TEXT [--fold] [--threads N] [--block BYTES]\n"
               "       blv_bench grow FILE [--mib N] [--threads N]\n"
               "       blv_bench rewritten-search FILE TEXT [--fold] [--threads N]\n";
  return 2;
}

// A small fast generator, so the same file comes out on every machine.
class Random {
 public:
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

// Log lines of about 100 bytes, ending in end, until chunk holds about bytes.
void append_lines(std::string& chunk, std::size_t bytes, const std::string& end, Random& random,
                  std::int64_t& second) {
  static constexpr std::string_view kLevels[] = {"INFO ", "DEBUG", "WARN ", "ERROR", "TRACE"};
  static constexpr std::string_view kWords[] = {
      "connection", "accepted", "from",     "user",   "session", "closed", "timeout", "after",
      "request",    "served",   "in",       "ms",     "cache",   "miss",   "for",     "key",
      "retrying",   "upload",   "of",       "file",   "done",    "queue",  "length",  "is",
      "bytes",      "sent",     "to",       "node",   "message", "stored", "area",    "door",
      "login",      "failed",   "password", "caller", "hung",    "up",     "paging",  "sysop"};
  char stamp[64];
  while (chunk.size() < bytes) {
    ++second;
    std::snprintf(stamp, sizeof stamp, "2024-06-%02d %02d:%02d:%02d.%03d ",
                  static_cast<int>(1 + (second / 86400) % 28),
                  static_cast<int>((second / 3600) % 24), static_cast<int>((second / 60) % 60),
                  static_cast<int>(second % 60), static_cast<int>(random.below(1000)));
    chunk += stamp;
    chunk += kLevels[random.below(std::size(kLevels))];
    chunk += " host-" + std::to_string(random.below(64)) + " [worker-" +
             std::to_string(random.below(16)) + "]";
    // Messages of 20 to 110 characters: lines of about 100 bytes on average.
    const std::size_t length = 20 + random.below(91);
    std::string message;
    while (message.size() < length) {
      message += ' ';
      message += kWords[random.below(std::size(kWords))];
    }
    chunk += message;
    chunk += end;
  }
}

int generate(const std::string& path, std::int64_t mebibytes, bool crlf) {
  const std::string end = crlf ? "\r\n" : "\n";
  const std::int64_t target = mebibytes << 20;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  Random random;
  std::string chunk;
  std::int64_t written = 0;
  std::int64_t second = 0;
  while (written < target) {
    chunk.clear();
    append_lines(
        chunk,
        static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{1} << 20, target - written)),
        end, random, second);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    written += static_cast<std::int64_t>(chunk.size());
  }
  const std::string last = "2024-06-28 23:59:59.999 ERROR host-1 [worker-1] the last line " +
                           std::string(kNeedle) + " found" + end;
  out.write(last.data(), static_cast<std::streamsize>(last.size()));
  return out ? 0 : 1;
}

// The block size of the index or the search; 0 keeps the default.
struct Tuning {
  int threads = 0;
  std::size_t block = 0;
};

// The threads a large file is worked on: as asked, or as many as the process
// may use (small files take one).
int threads_used(Tuning tuning) {
  return tuning.threads > 0 ? tuning.threads : blv::viewer::default_threads();
}

blv::viewer::IndexOptions index_options(Tuning tuning) {
  blv::viewer::IndexOptions options{.threads = tuning.threads};
  if (tuning.block > 0) options.block_size = tuning.block;
  return options;
}

int index_file(const std::string& path, Tuning tuning) {
  const blv::console::TextFile text_file(path);
  const std::unique_ptr<blv::viewer::ByteSource> source = blv::viewer::open_source(text_file);
  const blv::viewer::ByteSource& file = *source;
  const auto start = std::chrono::steady_clock::now();
  const blv::viewer::LineIndex index = blv::viewer::build_index(
      file, [](std::int64_t) { return true; }, index_options(tuning));
  const double seconds = seconds_since(start);
  std::printf("seconds=%.4f lines=%lld bytes_per_line=%.4f peak_rss_kib=%ld threads=%d\n", seconds,
              static_cast<long long>(index.line_count()),
              static_cast<double>(index.memory_bytes()) /
                  static_cast<double>(std::max<std::int64_t>(index.line_count(), 1)),
              peak_rss_kib(), threads_used(tuning));
  return 0;
}

int search_file(const std::string& path, std::string_view text, bool fold, Tuning tuning) {
  const blv::console::TextFile text_file(path);
  const std::unique_ptr<blv::viewer::ByteSource> source = blv::viewer::open_source(text_file);
  const blv::viewer::ByteSource& file = *source;
  const blv::viewer::LineIndex index = blv::viewer::build_index(
      file, [](std::int64_t) { return true; }, {.threads = tuning.threads});
  blv::viewer::SearchTuning search{.threads = tuning.threads};
  if (tuning.block > 0) search.block_size = tuning.block;
  const auto start = std::chrono::steady_clock::now();
  const blv::viewer::SearchResult result = blv::viewer::find_text_tuned(
      file, index, 1, text, fold, [](std::int64_t) {}, search);
  const double seconds = seconds_since(start);
  const char* outcome = result.outcome == blv::viewer::SearchOutcome::kFound      ? "found"
                        : result.outcome == blv::viewer::SearchOutcome::kNotFound ? "not-found"
                                                                                  : "no-data";
  std::printf("seconds=%.4f outcome=%s line=%lld lines=%lld peak_rss_kib=%ld threads=%d\n", seconds,
              outcome, static_cast<long long>(result.line),
              static_cast<long long>(index.line_count()), peak_rss_kib(), threads_used(tuning));
  return 0;
}

// The gzip decoder alone, decoding the whole file into one buffer on this
// thread: what the first pass over a compressed file cannot beat.
int inflate_file(const std::string& path) {
  const blv::console::TextFile file(path);
  blv::viewer::gz::Inflater inflater(file, true, 128 * 1024);
  std::vector<char> buffer(256 * 1024);
  const auto start = std::chrono::steady_clock::now();
  std::int64_t bytes = 0;
  while (const std::size_t got = inflater.decode(buffer)) bytes += static_cast<std::int64_t>(got);
  const double seconds = seconds_since(start);
  std::printf("seconds=%.4f bytes=%lld peak_rss_kib=%ld\n", seconds, static_cast<long long>(bytes),
              peak_rss_kib());
  return 0;
}

// Reads of a page's worth (64 KiB) at offsets spread over a compressed file's
// text after its first pass, each far from the one before, so each decodes
// from an access point: what End, Home or a jump to a found line costs at
// most beyond the drawing.
int random_reads(const std::string& path) {
  const blv::console::TextFile text_file(path);
  const std::unique_ptr<blv::viewer::ByteSource> source = blv::viewer::open_source(text_file);
  const blv::viewer::LineIndex index =
      blv::viewer::build_index(*source, [](std::int64_t) { return true; }, {});
  const std::int64_t length = source->length();
  std::vector<char> buffer(64 * 1024);
  std::vector<double> times;
  Random random;
  for (int k = 0; k < 64; ++k) {
    const auto offset = static_cast<std::int64_t>(random.below(static_cast<std::size_t>(length)));
    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(source->read_at(offset, buffer));
    times.push_back(seconds_since(start) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("median_ms=%.3f max_ms=%.3f stretch_mib=%.1f lines=%lld peak_rss_kib=%ld\n",
              times[times.size() / 2], times.back(),
              static_cast<double>(source->read_stretch()) / (1 << 20),
              static_cast<long long>(index.line_count()), peak_rss_kib());
  return 0;
}

// Writes bytes at offset of path, or appends them (offset < 0).
void write_at(const std::string& path, std::int64_t offset, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (offset < 0 ? O_APPEND : 0));
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                               : ::pwrite(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

// What one key that reaches for the end costs on a grown log: the extension
// of the index (the redraw after it is that of any Page Down).
int grow_file(const std::string& path, std::int64_t mebibytes, int threads) {
  const std::int64_t length = [&] { return blv::console::TextFile(path).length(); }();
  const blv::console::TextFile text_file(path);
  const blv::viewer::PlainSource file(text_file);
  const auto always = [](std::int64_t) { return true; };
  auto start = std::chrono::steady_clock::now();
  blv::viewer::LineIndex index = blv::viewer::build_index(file, always, {.threads = threads});
  const double build_seconds = seconds_since(start);
  // Nothing appended: the cost of every such key on a log that is not growing.
  start = std::chrono::steady_clock::now();
  index.extend(file, always, {.threads = threads});
  const double idle_seconds = seconds_since(start);

  Random random;
  std::int64_t second = 0;
  std::string added;
  append_lines(added, static_cast<std::size_t>(mebibytes << 20), "\n", random, second);
  write_at(path, -1, added);
  const std::int64_t lines_before = index.line_count();
  start = std::chrono::steady_clock::now();
  const bool reached = index.extend(file, always, {.threads = threads});
  const double extend_seconds = seconds_since(start);
  const std::int64_t lines_added = index.line_count() - lines_before;
  ::truncate(path.c_str(), static_cast<off_t>(length));
  // The scan of what was added, at the speed of the full build.
  const double scan_seconds =
      build_seconds * static_cast<double>(added.size()) / static_cast<double>(length);
  std::printf(
      "seconds=%.6f appended_bytes=%zu lines_added=%lld reached_end=%d idle_seconds=%.6f "
      "build_seconds=%.4f scan_share_seconds=%.6f over_scan_seconds=%.6f peak_rss_kib=%ld\n",
      extend_seconds, added.size(), static_cast<long long>(lines_added), reached ? 1 : 0,
      idle_seconds, build_seconds, scan_seconds, extend_seconds - scan_seconds, peak_rss_kib());
  return 0;
}

// The search over a file with a byte rewritten in place after the load (a 26
// in its first line, which ends that line's text), against the search over
// the same file as it was indexed.
int rewritten_search(const std::string& path, std::string_view text, bool fold, int threads) {
  const blv::console::TextFile text_file(path);
  const blv::viewer::PlainSource file(text_file);
  const blv::viewer::LineIndex index =
      blv::viewer::build_index(file, [](std::int64_t) { return true; }, {.threads = threads});
  const auto timed = [&](blv::viewer::SearchResult& result) {
    const auto start = std::chrono::steady_clock::now();
    result = blv::viewer::find_text_tuned(file, index, 1, text, fold, [](std::int64_t) {},
                                          {.threads = threads});
    return seconds_since(start);
  };
  blv::viewer::SearchResult normal{};
  const double normal_seconds = timed(normal);
  char original = 0;
  if (file.read_at(10, std::span<char>(&original, 1)) != 1) return 1;
  write_at(path, 10, "\x1a");
  blv::viewer::SearchResult rewritten{};
  const double rewritten_seconds = timed(rewritten);
  write_at(path, 10, std::string_view(&original, 1));
  std::printf(
      "seconds=%.4f normal_seconds=%.4f ratio=%.2f same_result=%d line=%lld peak_rss_kib=%ld\n",
      rewritten_seconds, normal_seconds, rewritten_seconds / normal_seconds,
      normal.outcome == rewritten.outcome && normal.line == rewritten.line ? 1 : 0,
      static_cast<long long>(rewritten.line), peak_rss_kib());
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  Tuning tuning;
  std::int64_t mebibytes = 1;
  bool fold = false;
  std::vector<std::string> plain;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--threads" && k + 1 < args.size()) {
      tuning.threads = std::stoi(args[++k]);
    } else if (args[k] == "--block" && k + 1 < args.size()) {
      tuning.block = std::stoul(args[++k]);
    } else if (args[k] == "--mib" && k + 1 < args.size()) {
      mebibytes = std::stoll(args[++k]);
    } else if (args[k] == "--fold") {
      fold = true;
    } else {
      plain.push_back(args[k]);
    }
  }
  // The search ignores case on a text already in capitals, as the viewer's
  // field gives it; one typed here in lower case is put in capitals first.
  if (fold && plain.size() == 3) plain[2] = blv::console::ascii_upper(plain[2]);
  if (plain[0] == "generate" && plain.size() == 4) {
    return generate(plain[1], std::stoll(plain[2]), plain[3] == "crlf");
  }
  if (plain[0] == "index" && plain.size() == 2) return index_file(plain[1], tuning);
  if (plain[0] == "inflate" && plain.size() == 2) return inflate_file(plain[1]);
  if (plain[0] == "random-reads" && plain.size() == 2) return random_reads(plain[1]);
  if (plain[0] == "search" && plain.size() == 3)
    return search_file(plain[1], plain[2], fold, tuning);
  if (plain[0] == "grow" && plain.size() == 2)
    return grow_file(plain[1], mebibytes, tuning.threads);
  if (plain[0] == "rewritten-search" && plain.size() == 3)
    return rewritten_search(plain[1], plain[2], fold, tuning.threads);
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const blv::console::ErrorStop& stop) {
    std::cerr << stop.what() << "\n";
    return 255;
  }
}
