// Measures what one Page Down costs as a user's terminal sees it: blv (or, for
// comparison, less) runs in a pseudo-terminal on a given file, Page Down is
// pressed again and again, and for each press the bytes that reach the
// terminal, the write calls the program makes and the time from the key to the
// last byte of the settled screen are taken. Given a TEXT, it then goes to the
// end, back to the top, and searches for TEXT, so the peak memory it reports is
// that of a whole viewing. With --via tmux the program runs inside a tmux of
// its own, so the bytes and the times include tmux's redraw, as a user inside
// tmux meets them. A measurement tool, not a test: it prints
// figures and judges nothing. The options may stand anywhere after FILE.
//
//   blv_pagedown_bench FILE [PRESSES [TEXT]] [--peer less] [--via tmux] [--switch WORD]
//
// --switch gives blv one more switch (such as /UTF8), so a reading can be
// measured against the default one.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
// The file is viewed under this name: blv's name field holds 12 characters.
constexpr std::string_view kLink = "big.log";

struct Settings {
  std::string file;
  int presses = 200;
  std::string text;                                  // "" for no search
  bool less = false;                                 // measure less instead of blv
  bool tmux = false;                                 // inside a tmux of the program's own
  std::vector<std::string> switches = {"/NOSOUND"};  // blv's command line
};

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

// The write calls the program has made so far, all its threads together. The
// kernel counts write, writev and pwrite alike, so a frame that curses sends in
// several pieces is counted in full, and no tracer slows the timing.
long write_calls(pid_t pid) {
  return proc_field(pid, "io", "syscw:");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The value that the share p of the sorted values are at or below (nearest rank).
double nearest_rank(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

// A word for sh: in single quotes, any single quote closed and escaped.
std::string sh_word(std::string_view word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The tmux server of one run, on a socket of its own in the scratch directory,
// so that a tmux the user runs is neither used nor disturbed and the socket,
// which tmux leaves behind when it ends, goes with the directory. The server
// is ended with the object, before the directory.
class PrivateTmux {
 public:
  explicit PrivateTmux(const bt::ScratchDir& dir)
      : socket_(std::filesystem::path(dir.path()) / "tmux.socket"),
        config_(dir.write("tmux.conf", "set -g status off\nset -g escape-time 10\n")) {}
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;
  ~PrivateTmux() { static_cast<void>(std::system((tmux() + " kill-server 2>/dev/null").c_str())); }

  // Options that run options' program in a new session of this server. The
  // shell of the pane execs env, and env the program, so the pane's process is
  // the program itself and its /proc figures are the program's.
  [[nodiscard]] bt::PtyOptions wrap(const bt::PtyOptions& options) const {
    std::string command = "exec /usr/bin/env";
    for (const std::string& variable : options.environment) command += " " + sh_word(variable);
    command += " " + sh_word(options.program);
    for (const std::string& argument : options.arguments) command += " " + sh_word(argument);
    bt::PtyOptions out = options;
    out.program = "/usr/bin/tmux";
    out.arguments = {"-S", socket_, "-f", config_, "new-session", "-c", options.directory, command};
    return out;
  }

  // The process of the session's one pane, or -1.
  [[nodiscard]] pid_t pane_pid() const {
    const std::unique_ptr<FILE, int (*)(FILE*)> out(
        ::popen((tmux() + " list-panes -a -F '#{pane_pid}' 2>/dev/null").c_str(), "r"), ::pclose);
    std::array<char, 32> line{};
    if (out == nullptr || std::fgets(line.data(), line.size(), out.get()) == nullptr) return -1;
    char* end = nullptr;
    const long pid = std::strtol(line.data(), &end, 10);
    return end == line.data() ? -1 : static_cast<pid_t>(pid);
  }

 private:
  [[nodiscard]] std::string tmux() const { return "tmux -S " + sh_word(socket_); }

  std::string socket_;
  std::string config_;
};

// What differs between blv and less is below: how the file is opened, how a
// page that moved shows, how the search is asked for, and how each is left.

bt::PtyOptions program_options(const Settings& settings, const std::string& directory) {
  if (!settings.less) return bt::blv_options(directory, settings.switches);
  bt::PtyOptions options;
  options.program = "/usr/bin/less";
  options.arguments = {std::string(kLink)};
  options.directory = directory;
  // No history file written into the user's home by a measurement.
  options.environment.emplace_back("LESSHISTFILE=-");
  return options;
}

// The seconds from asking for the file to its first page on the screen, or -1.
// less is given the file on its command line, so its start is counted; blv is
// timed from its selection screen.
double open_file(bt::PtySession& session, const Settings& settings) {
  if (settings.less) {
    const auto start = Clock::now();
    // less's first prompt is the file's name.
    if (!session.wait_for_text(kLink, kLoadPatience)) return -1;
    session.settle(0.1);
    return seconds_since(start);
  }
  if (!session.wait_for_text("View Which File: ")) return -1;
  const auto start = Clock::now();
  session.send(std::string(kLink) + "\r");
  if (!session.wait_until([&] { return bt::status_line(session) == 1; }, kLoadPatience)) return -1;
  session.settle(0.1);
  return seconds_since(start);
}

// Whether the display has moved since the press: blv's status bar says so by
// its line number; less has no such bar, and any byte means it has moved,
// since it writes nothing for a Page Down on its last page.
bool page_moved(const bt::PtySession& session, const Settings& settings, std::size_t bytes_before,
                long line_before) {
  if (settings.less) return session.output().size() != bytes_before;
  return bt::status_line(session) != line_before;
}

// What a key cost: whether the screen arrived where it should, the
// milliseconds from the key to the last byte of the screen it settled on, and
// the bytes written meanwhile.
struct Settled {
  bool arrived = false;
  double milliseconds = -1;
  std::size_t bytes = 0;
};

// Sends key and waits until arrived() holds and no byte has come for kQuiet.
Settled key_to_settled(bt::PtySession& session, std::string_view key,
                       const std::function<bool()>& arrived, double patience = kLoadPatience) {
  const auto sent = Clock::now();
  auto last_byte = sent;
  const std::size_t before = session.output().size();
  std::size_t seen = before;
  session.send(key);
  const bool done = session.wait_until(
      [&] {
        const auto now = Clock::now();
        if (session.output().size() != seen) {
          seen = session.output().size();
          last_byte = now;
        }
        return arrived() && now - last_byte >= kQuiet;
      },
      patience);
  if (!done) return {};
  return {true, std::chrono::duration<double, std::milli>(last_byte - sent).count(), seen - before};
}

// The milliseconds a key took to a settled screen, or -1 when it never came.
double key_ms(bt::PtySession& session, std::string_view key, const std::function<bool()>& arrived) {
  return key_to_settled(session, key, arrived).milliseconds;
}

// End, Home (each timed from key to settled screen into end_ms and home_ms
// for blv), then a case-sensitive search for text from the top: the seconds
// from the last key of the search to the display moved to the match, or -1
// when it did not move there.
double search_from_top(bt::PtySession& session, const Settings& settings, const std::string& text,
                       double& end_ms, double& home_ms) {
  if (settings.less) {
    session.send("G");
    if (!session.wait_until([&] { return session.row(25).find("(END)") != std::string::npos; },
                            kLoadPatience)) {
      return -1;
    }
    session.send("g");
    if (!session.wait_until([&] { return session.row(25).find("(END)") == std::string::npos; },
                            kLoadPatience)) {
      return -1;
    }
    session.settle(0.1);
    // less wraps long lines, so the text itself may stand split over two
    // rows; that the top row is another than the file's first says the
    // display has moved to the match, which less puts at the top.
    const std::string top = session.row(1);
    session.send("/" + text);
    if (!session.wait_until([&] { return session.row(25).rfind("/" + text, 0) == 0; })) return -1;
    const auto start = Clock::now();
    session.send("\r");
    if (!session.wait_until(
            [&] {
              return session.row(1) != top ||
                     session.row(25).find("Pattern not found") != std::string::npos;
            },
            kLoadPatience) ||
        session.row(1) == top) {
      return -1;
    }
    return seconds_since(start);
  }
  end_ms = key_ms(session, bt::kEnd, [&] { return bt::status_line(session) > 1; });
  if (end_ms < 0) return -1;
  home_ms = key_ms(session, bt::kHome, [&] { return bt::status_line(session) == 1; });
  if (home_ms < 0) return -1;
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

void leave(bt::PtySession& session, const Settings& settings) {
  if (settings.less) {
    session.send("q");
  } else {
    session.send(bt::kEsc);
    session.wait_for_text("View Which File: ");
    session.send(bt::kEsc);
  }
  static_cast<void>(session.wait_exit());
}

int measure(const Settings& settings) {
  const char* name = settings.less ? "less" : "blv";
  const bt::ScratchDir dir;
  std::filesystem::create_symlink(std::filesystem::absolute(settings.file),
                                  std::filesystem::path(dir.path()) / kLink);
  bt::PtyOptions options = program_options(settings, dir.path());
  const PrivateTmux tmux(dir);
  if (settings.tmux) options = tmux.wrap(options);
  bt::PtySession session(options);

  const double load_seconds = open_file(session, settings);
  if (load_seconds < 0) {
    std::fprintf(stderr, "%s did not show the first page\n", name);
    return 1;
  }
  // Inside tmux the terminal's own process is tmux's client; the figures of
  // the /proc files are those of the program in the pane.
  const pid_t pid = settings.tmux ? tmux.pane_pid() : session.pid();
  if (pid <= 0) {
    std::fprintf(stderr, "no process found in tmux's pane\n");
    return 1;
  }

  std::vector<Press> measured;
  long line = 1;
  for (int n = 0; n < settings.presses; ++n) {
    const std::size_t before = session.output().size();
    const long writes_before = write_calls(pid);
    const Settled press = key_to_settled(
        session, bt::kPageDown, [&] { return page_moved(session, settings, before, line); },
        kLastPagePatience);
    if (!press.arrived) break;  // the last page: Page Down changes nothing more
    line = bt::status_line(session);
    measured.push_back({press.bytes, write_calls(pid) - writes_before, press.milliseconds});
  }
  double end_ms = -1;
  double home_ms = -1;
  const double search_seconds =
      settings.text.empty() ? 0
                            : search_from_top(session, settings, settings.text, end_ms, home_ms);
  const long search_line = bt::status_line(session);
  // Home and End once more, timed again: End now reaches a last page that no
  // read has just passed by (for a compressed file, a decode from a point).
  double again_end_ms = -1;
  if (!settings.less && !settings.text.empty() &&
      key_ms(session, bt::kHome, [&] { return bt::status_line(session) == 1; }) >= 0) {
    again_end_ms = key_ms(session, bt::kEnd, [&] { return bt::status_line(session) > 1; });
  }
  const long peak_kib = proc_field(pid, "status", "VmHWM:");
  leave(session, settings);

  if (measured.empty()) {
    std::fprintf(stderr, "no Page Down moved the display\n");
    return 1;
  }
  double total_ms = 0;
  std::size_t total_bytes = 0;
  std::size_t max_bytes = 0;
  long total_writes = 0;
  long max_writes = 0;
  std::vector<double> times;
  for (const Press& press : measured) {
    total_ms += press.milliseconds;
    total_bytes += press.bytes;
    max_bytes = std::max(max_bytes, press.bytes);
    total_writes += press.writes;
    max_writes = std::max(max_writes, press.writes);
    times.push_back(press.milliseconds);
  }
  std::sort(times.begin(), times.end());
  const double count = static_cast<double>(measured.size());
  // less shows no line number: its lines say nothing of where it went.
  const auto to_line = [&](long at) {
    return settings.less ? std::string() : " (to line " + std::to_string(at) + ")";
  };
  std::printf("file            %s (%ju bytes)\n", settings.file.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(settings.file)));
  std::printf("program         %s%s\n", name, settings.tmux ? ", inside tmux" : "");
  std::printf("load to page 1  %.3f s\n", load_seconds);
  std::printf("page downs      %zu%s\n", measured.size(), to_line(line).c_str());
  std::printf("bytes per press mean %.0f  max %zu\n", static_cast<double>(total_bytes) / count,
              max_bytes);
  std::printf("writes per press mean %.1f  max %ld%s\n", static_cast<double>(total_writes) / count,
              max_writes, settings.tmux ? "  (the program's own, into tmux)" : "");
  std::printf("key to settled  mean %.3f ms  max %.3f ms\n", total_ms / count, times.back());
  std::printf("key to settled  median %.3f ms  90th percentile %.3f ms\n", nearest_rank(times, 0.5),
              nearest_rank(times, 0.9));
  if (!settings.text.empty()) {
    if (search_seconds < 0) {
      std::fprintf(stderr, "the search for %s did not move the display\n", settings.text.c_str());
      return 1;
    }
    if (end_ms >= 0) std::printf("end key         %.3f ms\n", end_ms);
    if (home_ms >= 0) std::printf("home key        %.3f ms\n", home_ms);
    if (again_end_ms >= 0)
      std::printf("end key again   %.3f ms (after a search and Home)\n", again_end_ms);
    std::printf("end, top, search %.3f s%s\n", search_seconds, to_line(search_line).c_str());
  }
  std::printf("peak memory     %ld KiB\n", peak_kib);
  return 0;
}

constexpr const char* kUsage =
    "usage: blv_pagedown_bench FILE [PRESSES [TEXT]] [--peer less] [--via tmux] [--switch WORD]\n";

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    if (argument == "--switch" && !value.empty()) {
      settings.switches.emplace_back(value);
      ++i;
    } else if (argument == "--peer" || argument == "--via") {
      if (argument == "--peer" && value == "less") {
        settings.less = true;
      } else if (argument == "--via" && value == "tmux") {
        settings.tmux = true;
      } else {
        std::fprintf(stderr, "%s takes %s\n%s", argv[i], argument == "--peer" ? "less" : "tmux",
                     kUsage);
        return 2;
      }
      ++i;
    } else {
      positional.emplace_back(argument);
    }
  }
  if (positional.empty() || positional.size() > 3) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  settings.file = positional[0];
  if (positional.size() >= 2) {
    // A count that is not a positive number leaves the default.
    const long presses = std::strtol(positional[1].c_str(), nullptr, 10);
    if (presses > 0 && presses <= 1'000'000) settings.presses = static_cast<int>(presses);
  }
  if (positional.size() == 3) settings.text = positional[2];
  return measure(settings);
}
