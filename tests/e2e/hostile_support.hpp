#pragma once
// What the hostile-input tests share: a check that blv's output stream holds
// only what a painter writes (no query, no title or clipboard command, no raw
// C1 control, nothing but valid UTF-8 between the sequences), a replay of the
// stream through a second libvterm that counts title changes, the process's
// memory and processor figures from /proc, large files made quickly, and the
// few steps every test takes through blv's screens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace blv::testing::hostile {

// The first thing in output that a painter has no business writing, described
// for a failure message; "" when the stream is clean. Allowed: the CSI
// sequences of cursor motion, erasing, scrolling regions, modes and colours,
// the cursor style, the title save and restore that enter and leave the
// alternate screen, charset selection, keypad modes; BS, TAB, LF, CR, BEL; and
// UTF-8 text without C1 code points.
[[nodiscard]] inline std::string stray_in_stream(std::string_view output) {
  auto describe = [&](std::size_t at, std::string_view what) {
    std::ostringstream out;
    out << what << " at byte " << at << ":";
    for (std::size_t i = at; i < output.size() && i < at + 16; ++i) {
      out << ' ' << std::hex << static_cast<int>(static_cast<unsigned char>(output[i]));
    }
    return out.str();
  };
  std::size_t i = 0;
  while (i < output.size()) {
    const auto byte = static_cast<unsigned char>(output[i]);
    if (byte == 0x1b) {
      if (i + 1 >= output.size()) return describe(i, "a lone ESC at the end");
      const char kind = output[i + 1];
      if (kind == '[') {
        std::size_t j = i + 2;
        while (j < output.size() && output[j] >= 0x30 && output[j] <= 0x3f) ++j;
        const std::string_view parameters = output.substr(i + 2, j - i - 2);
        std::size_t k = j;
        while (k < output.size() && output[k] >= 0x20 && output[k] <= 0x2f) ++k;
        const std::string_view intermediates = output.substr(j, k - j);
        if (k >= output.size()) return describe(i, "an unfinished CSI");
        const char final = output[k];
        const bool plain = intermediates.empty();
        bool allowed = false;
        if (plain &&
            std::string_view("ABCDEFGHJKLMPSTXdfmrhl@bZ").find(final) != std::string_view::npos) {
          allowed = final == 'h' || final == 'l' ||
                    parameters.find_first_of("<=>") == std::string_view::npos;
        } else if (final == 'q' && intermediates == " ") {
          allowed = true;  // the cursor style
        } else if (final == 't' && plain) {
          allowed = parameters == "22;0;0" || parameters == "23;0;0";
        }
        if (!allowed) return describe(i, "a CSI the painter never sends");
        i = k + 1;
        continue;
      }
      if (kind == '(' || kind == ')') {
        if (i + 2 >= output.size()) return describe(i, "an unfinished charset selection");
        i += 3;
        continue;
      }
      if (std::string_view("78=>MDE").find(kind) != std::string_view::npos) {
        i += 2;
        continue;
      }
      return describe(i, "an escape sequence the painter never sends");
    }
    if (byte < 0x20 || byte == 0x7f) {
      if (byte != '\b' && byte != '\t' && byte != '\n' && byte != '\r' && byte != 0x07) {
        return describe(i, "a raw control character");
      }
      ++i;
      continue;
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, continuation bytes
    // after it, the shortest form, and no code point in the C1 range.
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (byte >= 0xc2 && byte <= 0xdf) {
      length = 2;
      point = byte & 0x1fu;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      length = 3;
      point = byte & 0x0fu;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      length = 4;
      point = byte & 0x07u;
    } else {
      return describe(i, "a byte that begins no UTF-8 character");
    }
    if (i + length > output.size()) return describe(i, "a cut UTF-8 character");
    for (std::size_t c = 1; c < length; ++c) {
      const auto next = static_cast<unsigned char>(output[i + c]);
      if ((next & 0xc0u) != 0x80u) return describe(i, "a broken UTF-8 character");
      point = (point << 6) | (next & 0x3fu);
    }
    const std::uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < shortest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
      return describe(i, "an invalid UTF-8 character");
    }
    if (point >= 0x80 && point <= 0x9f) return describe(i, "a C1 control as UTF-8");
    i += length;
  }
  return {};
}

// How often output, played on a fresh terminal, sets its window title or icon name.
[[nodiscard]] inline int title_changes(std::string_view output) {
  struct Count {
    int changes = 0;
  } count;
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  static const VTermScreenCallbacks callbacks = {
      nullptr,
      nullptr,
      nullptr,
      [](VTermProp prop, VTermValue*, void* user) {
        if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) {
          ++static_cast<Count*>(user)->changes;
        }
        return 1;
      },
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  vterm_screen_set_callbacks(screen, &callbacks, &count);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, output.data(), output.size());
  vterm_free(vt);
  return count.changes;
}

// The figures of a running process, from /proc.
struct ProcessFigures {
  long peak_kib = -1;      // VmHWM: the most resident memory it has had
  long resident_kib = -1;  // VmRSS
  double cpu_seconds = 0;  // user and system time, all threads
  long wakeups = 0;        // voluntary context switches, all threads
};

[[nodiscard]] inline ProcessFigures figures_of(pid_t pid) {
  ProcessFigures figures;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) figures.peak_kib = std::stol(line.substr(6));
    if (line.rfind("VmRSS:", 0) == 0) figures.resident_kib = std::stol(line.substr(6));
  }
  // Fields 14 and 15 of stat, counted after the command's closing parenthesis.
  std::ifstream stat_file(base + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n >= 14) ticks += std::stoull(field);
    }
    figures.cpu_seconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    std::ifstream task_status(task.path() / "status");
    for (std::string line; std::getline(task_status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        figures.wakeups += std::stol(line.substr(24));
      }
    }
  }
  return figures;
}

// A file of size bytes that holds no data: all NULs, made at once.
inline void make_sparse(const std::string& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  }
  ::close(fd);
}

// A file of size bytes, pattern repeated, written in large blocks.
inline void make_repeated(const std::string& path, std::int64_t size, std::string_view pattern) {
  constexpr std::size_t kBlock = std::size_t{8} << 20;
  std::string block;
  while (block.size() < kBlock) block += pattern;
  block.resize(kBlock - kBlock % pattern.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  for (std::int64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    left -= static_cast<std::int64_t>(n);
  }
  ::close(fd);
}

inline constexpr std::string_view kPrompt = "View Which File: ";
inline constexpr std::string_view kViewerStatus = "F1 = Help";

// Starts blv in directory and waits for the selection prompt.
[[nodiscard]] inline bool at_prompt(PtySession& session) {
  return session.wait_for_text(kPrompt);
}

// Types name at the prompt and waits for the viewer's status bar.
[[nodiscard]] inline bool view(PtySession& session, std::string_view name) {
  session.send(name);
  session.send(kEnter);
  return session.wait_for_text(kViewerStatus);
}

// Types a search for text with regard to case and waits for it to end: its
// prompts and any not-found message gone from row 1, and the redraw after
// them. not_found, when given, tells whether the not-found message was seen.
inline bool search(PtySession& session, std::string_view text, bool* not_found = nullptr) {
  session.send("s");
  if (!session.wait_for_text("Search for: ")) return false;
  for (int n = 0; n < 60; ++n) session.send(kBackspace);
  session.send(std::string(text) + "\r");
  if (!session.wait_for_text("Case Sensitive (Y/N)")) return false;
  session.send("y");
  const std::string message = "\"" + std::string(text) + "\" not found...";
  if (not_found != nullptr) *not_found = false;
  const bool ended = session.wait_until([&] {
    const std::string top = session.row(1);
    const bool message_shown = top.find(message) != std::string::npos;
    if (message_shown && not_found != nullptr) *not_found = true;
    return top.find("Case Sensitive") == std::string::npos &&
           top.find("Searching Line") == std::string::npos && !message_shown;
  });
  session.settle();
  return ended;
}

// True when the program has ended with status and left the terminal as it
// found it: the same modes, the normal screen, the cursor shown.
[[nodiscard]] inline ::testing::AssertionResult ended_cleanly(PtySession& session, int status) {
  const std::optional<int> ended = session.wait_exit();
  if (!ended) return ::testing::AssertionFailure() << "still running\n" << session.text();
  if (*ended != status) {
    return ::testing::AssertionFailure() << "status " << *ended << ", not " << status << "\n"
                                         << session.text();
  }
  if (!same_modes(session.modes(), session.initial_modes())) {
    return ::testing::AssertionFailure() << "terminal modes not given back";
  }
  if (session.alternate_screen()) return ::testing::AssertionFailure() << "still full-screen";
  if (!session.cursor_visible()) return ::testing::AssertionFailure() << "cursor left hidden";
  return ::testing::AssertionSuccess();
}

// Reads the program's output for seconds, whether it is quiet or not (the
// help box's bars never are).
inline void keep_reading(PtySession& session, double seconds) {
  static_cast<void>(session.wait_until([] { return false; }, seconds));
}

// Answers the error stop's "Hit any key" until the program ends: keys that
// come during its short pause before the wait are dropped.
inline void answer_error_stop(PtySession& session) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
  while (std::chrono::steady_clock::now() < end) {
    session.send("k");
    if (session.wait_exit(0.1)) return;
  }
}

// Leaves the viewer and the selection screen with Esc and checks the end.
[[nodiscard]] inline ::testing::AssertionResult quit_from_viewer(PtySession& session) {
  session.send(kEsc);
  if (!at_prompt(session)) return ::testing::AssertionFailure() << "no prompt\n" << session.text();
  session.send(kEsc);
  return ended_cleanly(session, 0);
}

// blv as an ordinary user (nobody, for a test run as root) can start it: the
// build's own path when every directory above it lets others through, else a
// copy in a directory of its own that does (a checkout under a private
// directory, such as one made by mktemp, keeps nobody out of the build).
[[nodiscard]] inline std::string blv_for_anyone() {
  namespace fs = std::filesystem;
  // The copy's directory goes when the test program ends.
  struct Executable {
    std::string path = kBlv;
    std::string copy_dir;
    ~Executable() {
      std::error_code ignored;
      if (!copy_dir.empty()) fs::remove_all(copy_dir, ignored);
    }
  };
  static const Executable executable = [] {
    Executable e;
    bool open_to_others = true;
    for (fs::path p = fs::path(kBlv); !p.empty() && p != p.root_path(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) open_to_others = false;
    }
    if (open_to_others) return e;
    std::string dir = (fs::temp_directory_path() / "blv-e2e-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return e;
    e.copy_dir = dir;
    if (::chmod(dir.c_str(), 0755) != 0) return e;
    const fs::path copy = fs::path(dir) / "blv";
    fs::copy_file(kBlv, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    e.path = copy.string();
    return e;
  }();
  return executable.path;
}

// Where blv runs with a process limit of one (blv itself), so every thread it
// asks for is refused. A process limit binds only an ordinary user: as root,
// blv runs as nobody through setpriv. Empty where neither can be had.
[[nodiscard]] inline std::optional<PtyOptions> without_threads(const std::string& directory) {
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at the end runs on a thread of its own, which the limit refuses.
  PtyOptions options = blv_options(directory, {}, {"ASAN_OPTIONS=detect_leaks=0"});
#else
  PtyOptions options = blv_options(directory);
#endif
  const std::vector<std::string> shell = {"/bin/sh", "-c", "ulimit -p 1 && exec \"$0\"",
                                          root ? blv_for_anyone() : std::string(kBlv)};
  if (root) {
    options.program = "/usr/bin/setpriv";
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    options.arguments.insert(options.arguments.end(), shell.begin(), shell.end());
  } else {
    options.program = shell[0];
    options.arguments.assign(shell.begin() + 1, shell.end());
  }
  return options;
}

}  // namespace blv::testing::hostile
