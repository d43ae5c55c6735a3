#pragma once
// What the end-to-end tests of blv share: a scratch directory of log files,
// the options that start blv in it, the bytes the keys send on an xterm, and a
// run of blv with pipes instead of a terminal.

#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.hpp"

namespace blv::testing {

// The bytes an xterm sends for the keys the viewer knows (keypad mode).
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kUp = "\x1bOA";
inline constexpr std::string_view kDown = "\x1bOB";
inline constexpr std::string_view kRight = "\x1bOC";
inline constexpr std::string_view kLeft = "\x1bOD";
inline constexpr std::string_view kHome = "\x1bOH";
inline constexpr std::string_view kEnd = "\x1bOF";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kAltJ = "\x1bj";

// A directory under /tmp that lives as long as the object.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes name (relative to the directory) with exactly these bytes; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

// blv in directory, with the given arguments and NAME=value entries added to
// the UTF-8 locale.
[[nodiscard]] PtyOptions blv_options(const std::string& directory,
                                     std::vector<std::string> arguments = {},
                                     std::vector<std::string> environment = {});

// Lines "name 1" ... "name count", each ended by ending.
[[nodiscard]] std::string numbered_lines(std::string_view name, int count,
                                         std::string_view ending = "\r\n");

// A row without its trailing blanks.
[[nodiscard]] std::string trimmed_row(const PtySession& session, int row);

// count cells of row from column on, as UTF-8 (box glyphs are several bytes).
[[nodiscard]] std::string cells(const PtySession& session, int row, int column, int count);

// Answers "Hit any key to return to system": waits until the terminal leaves
// line mode, then sends a key until the program ends. False when it did not.
bool answer_any_key(PtySession& session);

// The number after "Line:" on the status row, or -1 when there is none.
[[nodiscard]] long status_line(const PtySession& session);

struct PipedRun {
  int status = -1;  // exit status, or minus the signal
  std::string out;
  std::string err;
};

// Runs blv with standard input from stdin_bytes and both outputs into pipes;
// killed after the bound.
[[nodiscard]] PipedRun run_piped(const std::vector<std::string>& arguments,
                                 std::string_view stdin_bytes = "", double seconds = kPatience);

}  // namespace blv::testing
