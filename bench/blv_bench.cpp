// The benchmark driver: times the line index and the search on a real file,
// and writes the deterministic test logs that bench/compare.sh sets against
// wc and grep.
//
//   blv_bench generate FILE MEBIBYTES lf|crlf   a log of ~100-byte lines whose
//                                               last line alone holds kNeedle
//   blv_bench index FILE [--threads N] [--block BYTES]
//   blv_bench search FILE TEXT [--fold] [--threads N] [--block BYTES]
//
// index and search print one line of key=value pairs: the seconds taken, the
// lines, the index's bytes a line, the peak resident memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.hpp"
#include "console/text_file.hpp"
#include "viewer/block_pipeline.hpp"
#include "viewer/line_index.hpp"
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
               "       blv_bench search FILE TEXT [--fold] [--threads N] [--block BYTES]\n";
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

int generate(const std::string& path, std::int64_t mebibytes, bool crlf) {
  static constexpr std::string_view kLevels[] = {"INFO ", "DEBUG", "WARN ", "ERROR", "TRACE"};
  static constexpr std::string_view kWords[] = {
      "connection", "accepted", "from",     "user",   "session", "closed", "timeout", "after",
      "request",    "served",   "in",       "ms",     "cache",   "miss",   "for",     "key",
      "retrying",   "upload",   "of",       "file",   "done",    "queue",  "length",  "is",
      "bytes",      "sent",     "to",       "node",   "message", "stored", "area",    "door",
      "login",      "failed",   "password", "caller", "hung",    "up",     "paging",  "sysop"};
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
  char stamp[64];
  while (written < target) {
    chunk.clear();
    while (chunk.size() < (1U << 20) &&
           written + static_cast<std::int64_t>(chunk.size()) < target) {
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
  const blv::console::TextFile file(path);
  const auto start = std::chrono::steady_clock::now();
  const blv::viewer::LineIndex index =
      blv::viewer::build_index(file, [](std::int64_t) { return true; }, index_options(tuning));
  const double seconds = seconds_since(start);
  std::printf("seconds=%.4f lines=%lld bytes_per_line=%.4f peak_rss_kib=%ld threads=%d\n", seconds,
              static_cast<long long>(index.line_count()),
              static_cast<double>(index.memory_bytes()) /
                  static_cast<double>(std::max<std::int64_t>(index.line_count(), 1)),
              peak_rss_kib(), threads_used(tuning));
  return 0;
}

int search_file(const std::string& path, std::string_view text, bool fold, Tuning tuning) {
  const blv::console::TextFile file(path);
  const blv::viewer::LineIndex index = blv::viewer::build_index(
      file, [](std::int64_t) { return true; }, {.threads = tuning.threads});
  blv::viewer::SearchTuning search{.threads = tuning.threads};
  if (tuning.block > 0) search.block_size = tuning.block;
  const auto start = std::chrono::steady_clock::now();
  const blv::viewer::SearchResult result =
      blv::viewer::find_text_tuned(file, index, 1, text, fold, [](std::int64_t) {}, search);
  const double seconds = seconds_since(start);
  const char* outcome = result.outcome == blv::viewer::SearchOutcome::kFound      ? "found"
                        : result.outcome == blv::viewer::SearchOutcome::kNotFound ? "not-found"
                                                                                  : "no-data";
  std::printf("seconds=%.4f outcome=%s line=%lld lines=%lld peak_rss_kib=%ld threads=%d\n", seconds,
              outcome,
              static_cast<long long>(result.line), static_cast<long long>(index.line_count()),
              peak_rss_kib(), threads_used(tuning));
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  Tuning tuning;
  bool fold = false;
  std::vector<std::string> plain;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--threads" && k + 1 < args.size()) {
      tuning.threads = std::stoi(args[++k]);
    } else if (args[k] == "--block" && k + 1 < args.size()) {
      tuning.block = std::stoul(args[++k]);
    } else if (args[k] == "--fold") {
      fold = true;
    } else {
      plain.push_back(args[k]);
    }
  }
  if (plain[0] == "generate" && plain.size() == 4) {
    return generate(plain[1], std::stoll(plain[2]), plain[3] == "crlf");
  }
  if (plain[0] == "index" && plain.size() == 2) return index_file(plain[1], tuning);
  if (plain[0] == "search" && plain.size() == 3)
    return search_file(plain[1], plain[2], fold, tuning);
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
