// Measures what one Page Down costs as a user's terminal sees it: blv runs in
// a pseudo-terminal on a given file, Page Down is pressed again and again, and
// for each press the bytes and the write calls that reach the terminal and the
// time from the key to the last byte of the settled screen are taken. Given a
// TEXT, it then goes to the end, back to the top, and searches for TEXT, so the
// peak memory it reports is that of a whole viewing. A measurement tool for the
// README, not a test: it prints figures and judges nothing.
//
//   blv_pagedown_bench FILE [PRESSES [TEXT]]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace bt = blv::testing;

// A screen is settled when no byte has come for this long.
constexpr auto kQuiet = std::chrono::milliseconds(50);
// Loading a large file may take a while, and so may a sanitizer build.
constexpr double kLoadPatience = 600.0;
// On the last page Page Down moves nothing; this long without a move ends the run.
constexpr double kLastPagePatience = 5.0;

struct Press {
  std::size_t bytes = 0;
  long writes = 0;
  double milliseconds = 0;
};

// The value of a "name: value" or "name value" line of a /proc file, or -1.
long proc_field(pid_t pid, std::string_view file, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(file));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  }
  return -1;
}

// The write calls blv has made so far, all its threads together. The kernel
// counts write, writev and pwrite alike, so a frame that curses sends in
// several pieces is counted in full, and no tracer slows the timing.
long write_calls(pid_t pid) { return proc_field(pid, "io", "syscw:"); }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// End, Home, then a case-sensitive search for text from the top: the seconds
// the search took to move the display, or -1 when it did not.
double search_from_top(bt::PtySession& session, const std::string& text) {
  session.send(bt::kEnd);
  if (!session.wait_until([&] { return bt::status_line(session) > 1; }, kLoadPatience)) return -1;
  session.send(bt::kHome);
  if (!session.wait_until([&] { return bt::status_line(session) == 1; }, kLoadPatience)) return -1;
  session.send("s");
  if (!session.wait_for_text("Search for: ")) return -1;
  session.send(text + "\r");
  if (!session.wait_for_text("Case Sensitive (Y/N)")) return -1;
  const auto start = Clock::now();
  session.send("y");
  if (!session.wait_until(
          [&] {
            return bt::status_line(session) > 1 &&
                   session.text().find("Searching Line") == std::string::npos;
          },
          kLoadPatience)) {
    return -1;
  }
  return seconds_since(start);
}

int measure(const std::string& file, int presses, const std::string& text) {
  const bt::ScratchDir dir;
  // The name field holds 12 characters: the file is viewed under a short link.
  std::filesystem::create_symlink(std::filesystem::absolute(file),
                                  std::filesystem::path(dir.path()) / "big.log");
  bt::PtySession session(bt::blv_options(dir.path(), {"/NOSOUND"}));
  if (!session.wait_for_text("View Which File: ")) {
    std::fprintf(stderr, "blv did not show its selection screen\n");
    return 1;
  }
  const auto load_start = Clock::now();
  session.send("big.log\r");
  if (!session.wait_until([&] { return bt::status_line(session) == 1; }, kLoadPatience)) {
    std::fprintf(stderr, "blv did not show the first page\n");
    return 1;
  }
  session.settle(0.1);
  const double load_seconds = seconds_since(load_start);

  std::vector<Press> measured;
  long line = 1;
  for (int n = 0; n < presses; ++n) {
    const std::size_t before = session.output().size();
    const long writes_before = write_calls(session.pid());
    const auto sent = Clock::now();
    auto last_byte = sent;
    std::size_t seen = before;
    session.send(bt::kPageDown);
    const bool moved = session.wait_until(
        [&] {
          const auto now = Clock::now();
          if (session.output().size() != seen) {
            seen = session.output().size();
            last_byte = now;
          }
          return bt::status_line(session) != line && now - last_byte >= kQuiet;
        },
        kLastPagePatience);
    if (!moved) break;  // the last page: Page Down changes nothing more
    line = bt::status_line(session);
    measured.push_back({seen - before, write_calls(session.pid()) - writes_before,
                        std::chrono::duration<double, std::milli>(last_byte - sent).count()});
  }
  const double search_seconds = text.empty() ? 0 : search_from_top(session, text);
  const long search_line = bt::status_line(session);
  const long peak_kib = proc_field(session.pid(), "status", "VmHWM:");
  session.send(bt::kEsc);
  session.wait_for_text("View Which File: ");
  session.send(bt::kEsc);
  static_cast<void>(session.wait_exit());

  if (measured.empty()) {
    std::fprintf(stderr, "no Page Down moved the display\n");
    return 1;
  }
  double total_ms = 0;
  double max_ms = 0;
  std::size_t total_bytes = 0;
  std::size_t max_bytes = 0;
  long total_writes = 0;
  long max_writes = 0;
  for (const Press& press : measured) {
    total_ms += press.milliseconds;
    max_ms = std::max(max_ms, press.milliseconds);
    total_bytes += press.bytes;
    max_bytes = std::max(max_bytes, press.bytes);
    total_writes += press.writes;
    max_writes = std::max(max_writes, press.writes);
  }
  const double count = static_cast<double>(measured.size());
  std::printf("file            %s (%ju bytes)\n", file.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
  std::printf("load to page 1  %.3f s\n", load_seconds);
  std::printf("page downs      %zu (to line %ld)\n", measured.size(), line);
  std::printf("bytes per press mean %.0f  max %zu\n", static_cast<double>(total_bytes) / count,
              max_bytes);
  std::printf("writes per press mean %.1f  max %ld\n", static_cast<double>(total_writes) / count,
              max_writes);
  std::printf("key to settled  mean %.3f ms  max %.3f ms\n", total_ms / count, max_ms);
  if (!text.empty()) {
    if (search_seconds < 0) {
      std::fprintf(stderr, "the search for %s did not move the display\n", text.c_str());
      return 1;
    }
    std::printf("end, top, search %.3f s (to line %ld)\n", search_seconds, search_line);
  }
  std::printf("peak memory     %ld KiB\n", peak_kib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: blv_pagedown_bench FILE [PRESSES [TEXT]]\n");
    return 2;
  }
  const int presses = argc >= 3 ? std::atoi(argv[2]) : 200;
  return measure(argv[1], presses > 0 ? presses : 200, argc == 4 ? argv[3] : "");
}
