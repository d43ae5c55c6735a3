// Measures what one Page Down costs as a user's terminal sees it: blv (or,
// for comparison, less) runs in a pseudo-terminal on a given file, Page Down
// is pressed again and again, and for each press the bytes written to the
// terminal and the time from the key to the last byte of the settled screen
// are taken. With --via tmux the program runs inside a tmux of its own, so
// the figures include tmux's redraw, as a user inside tmux sees them. A
// measurement tool for the README, not a test: it prints figures and judges
// nothing.
//
//   blv_pagedown_bench FILE [PRESSES] [--peer less] [--via tmux]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
  double milliseconds = 0;
};

struct Settings {
  std::string file;
  int presses = 200;
  bool less = false;  // measure less instead of blv
  bool tmux = false;  // inside a tmux of the tool's own
};

// A word for sh: in single quotes, any single quote closed and escaped.
std::string sh_word(std::string_view word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The tmux server of one run, on a socket of its own; ended with the object.
class PrivateTmux {
 public:
  explicit PrivateTmux(const bt::ScratchDir& dir)
      : socket_("blv-bench-" + std::to_string(::getpid())),
        config_(dir.write("tmux.conf", "set -g status off\nset -g escape-time 10\n")) {}
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;
  ~PrivateTmux() {
    const std::string command = "tmux -L " + socket_ + " kill-server 2>/dev/null";
    static_cast<void>(std::system(command.c_str()));
  }
  // Options that run options' program in a new session of this server.
  [[nodiscard]] bt::PtyOptions wrap(const bt::PtyOptions& options) const {
    std::string command;
    for (const std::string& variable : options.environment) command += variable + " ";
    command += sh_word(options.program);
    for (const std::string& argument : options.arguments) command += " " + sh_word(argument);
    bt::PtyOptions out = options;
    out.program = "/usr/bin/tmux";
    out.arguments = {"-L", socket_, "-f", config_, "new-session", command};
    return out;
  }

 private:
  std::string socket_;
  std::string config_;
};

int measure(const Settings& settings) {
  const bt::ScratchDir dir;
  // The name field holds 12 characters: the file is viewed under a short link.
  std::filesystem::create_symlink(std::filesystem::absolute(settings.file),
                                  std::filesystem::path(dir.path()) / "big.log");
  bt::PtyOptions options = bt::blv_options(dir.path(), {"/NOSOUND"});
  if (settings.less) {
    options.program = "/usr/bin/less";
    options.arguments = {"big.log"};
  }
  const PrivateTmux tmux(dir);
  if (settings.tmux) options = tmux.wrap(options);
  bt::PtySession session(options);

  const auto load_start = Clock::now();
  if (settings.less) {
    if (!session.wait_until([&] { return !session.output().empty(); })) {
      std::fprintf(stderr, "less showed nothing\n");
      return 1;
    }
  } else {
    if (!session.wait_for_text("View Which File: ")) {
      std::fprintf(stderr, "blv did not show its selection screen\n");
      return 1;
    }
    session.send("big.log\r");
    if (!session.wait_until([&] { return bt::status_line(session) == 1; }, kLoadPatience)) {
      std::fprintf(stderr, "blv did not show the first page\n");
      return 1;
    }
  }
  session.settle(0.2);
  const double load_seconds = std::chrono::duration<double>(Clock::now() - load_start).count();

  // blv's status bar says when the page has moved; for less, new output does.
  std::vector<Press> measured;
  long line = 1;
  for (int n = 0; n < settings.presses; ++n) {
    const std::size_t before = session.output().size();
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
          const bool moved_on = settings.less ? seen != before : bt::status_line(session) != line;
          return moved_on && now - last_byte >= kQuiet;
        },
        kLastPagePatience);
    if (!moved) break;  // the last page: Page Down changes nothing more
    if (!settings.less) line = bt::status_line(session);
    measured.push_back(
        {seen - before, std::chrono::duration<double, std::milli>(last_byte - sent).count()});
  }
  if (settings.less) {
    session.send("q");
  } else {
    session.send(bt::kEsc);
    session.wait_for_text("View Which File: ");
    session.send(bt::kEsc);
  }
  static_cast<void>(session.wait_exit());

  if (measured.empty()) {
    std::fprintf(stderr, "no Page Down moved the display\n");
    return 1;
  }
  double total_ms = 0;
  std::size_t total_bytes = 0;
  std::size_t max_bytes = 0;
  std::vector<double> times;
  for (const Press& press : measured) {
    total_ms += press.milliseconds;
    total_bytes += press.bytes;
    max_bytes = std::max(max_bytes, press.bytes);
    times.push_back(press.milliseconds);
  }
  std::sort(times.begin(), times.end());
  const double count = static_cast<double>(measured.size());
  std::printf("file            %s (%ju bytes)\n", settings.file.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(settings.file)));
  std::printf("program         %s%s\n", settings.less ? "less" : "blv",
              settings.tmux ? ", inside tmux" : "");
  std::printf("load to page 1  %.3f s\n", load_seconds);
  if (settings.less) {
    std::printf("page downs      %zu\n", measured.size());
  } else {
    std::printf("page downs      %zu (to line %ld)\n", measured.size(), line);
  }
  std::printf("bytes per press mean %.0f  max %zu\n", static_cast<double>(total_bytes) / count,
              max_bytes);
  std::printf("key to settled  mean %.3f ms  max %.3f ms\n", total_ms / count, times.back());
  std::printf("key to settled  median %.3f ms  90th percentile %.3f ms\n", times[times.size() / 2],
              times[times.size() * 9 / 10]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--peer" && i + 1 < argc && std::string_view(argv[i + 1]) == "less") {
      settings.less = true;
      ++i;
    } else if (argument == "--via" && i + 1 < argc && std::string_view(argv[i + 1]) == "tmux") {
      settings.tmux = true;
      ++i;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fprintf(stderr, "usage: blv_pagedown_bench FILE [PRESSES] [--peer less] [--via tmux]\n");
    return 2;
  }
  settings.file = std::string(positional[0]);
  if (positional.size() == 2) {
    const int presses = std::atoi(std::string(positional[1]).c_str());
    if (presses > 0) settings.presses = presses;
  }
  return measure(settings);
}
