// Start-up: the switches of the command tail, the version listing, and the
// run of the file-selection screen between taking the terminal and giving it
// back. run() is the program's main: it is the one place that catches the
// error stop and the end of the program, and it reports an error stop only
// after the terminal object has been destroyed, so the user's terminal is
// restored before the report is written.

#include "shell/startup.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "console/console.hpp"
#include "console/error.hpp"
#include "console/system.hpp"
#include "shell/select_file.hpp"
#include "terminal/painter.hpp"

namespace blv::shell {
namespace {

constexpr int kErrorStatus = 255;

[[nodiscard]] bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Writes a one-line message to standard error; for failures that happen
// before or outside the console (no terminal to draw on).
void report_to_stderr(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
}

// Runs the file-selection screen on the terminal and ends the program. The
// console session is a local here, so it is closed on every way out before
// run() destroys the terminal.
void run_full_screen(const Settings& settings, terminal::Terminal& terminal) {
  const console::ConsoleSession session(terminal);
  select_file_loop(settings);
  console::clear_screen();
  console::paint_last();
  console::end_program(0);
}

}  // namespace

Startup read_switches(std::string_view tail) {
  Startup start;
  if (contains(tail, "/VER") || contains(tail, "-VER")) {
    start.show_version = true;
    return start;
  }
  if (contains(tail, "/NOSOUND")) start.settings.sound_on = 0;
  if (contains(tail, "-NOSOUND")) start.settings.sound_on = 0;
  if (contains(tail, "/UTF8") || contains(tail, "-UTF8")) {
    start.settings.viewing.reading = console::Reading::kUtf8;
  }
  return start;
}

std::string version_listing(const Settings& settings) {
  std::string text = "\n";
  text += "Brimwick Log Viewer v" + settings.version_text + "\n";
  text += "Freeware: copy and share it freely, unchanged and free of charge.\n";
  text += "Written by Odo Farthingale\n";
  text += "Made by Brimwick Software Co., Tallow Lane, Brimwick\n";
  text += "Built 14 March 1994\n";
  text += "Copyright (C) 1994 Brimwick Software Co.\n";
  text += "All rights reserved.\n";
  return text;
}

void show_version(const Settings& settings) {
  console::write_plain(version_listing(settings));
}

namespace {

int run_and_report(std::span<const char* const> arguments) {
  const Startup start = read_switches(console::command_tail(arguments));
  std::unique_ptr<terminal::Terminal> terminal;
  try {
    if (start.show_version) {
      show_version(start.settings);
      console::end_program(0);
    }
    try {
      // Read as UTF-8, the prompts take characters of any script.
      terminal = std::make_unique<terminal::Terminal>(start.settings.viewing.reading ==
                                                      console::Reading::kUtf8);
    } catch (const console::ErrorStop&) {
      throw;
    } catch (const std::runtime_error& no_terminal) {
      report_to_stderr(no_terminal.what());
      return kErrorStatus;
    }
    run_full_screen(start.settings, *terminal);
  } catch (const console::ProgramEnd& end) {
    terminal.reset();
    return end.status;
  } catch (const console::ErrorStop& stop) {
    terminal.reset();
    console::report_error_stop(stop);
    return kErrorStatus;
  } catch (const std::exception& failure) {
    // Not an error stop (for example memory running out inside a library):
    // still give the terminal back first, then say what happened.
    terminal.reset();
    report_to_stderr(std::string("blv: ") + failure.what());
    return kErrorStatus;
  }
  return 0;
}

}  // namespace

int run(std::span<const char* const> arguments) {
  // Nothing may leave main as an exception: that would abort (status 134)
  // instead of ending. What escapes the handlers above is a failure while a
  // failure was being reported (memory running out), when the terminal has
  // already been given back and nothing more can be said.
  // The screen goes to a terminal, not a file: a file-size limit must not end
  // the program (standard output sent to a file fails as any write does).
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run_and_report(arguments);
  } catch (...) {
    return kErrorStatus;
  }
}

}  // namespace blv::shell
