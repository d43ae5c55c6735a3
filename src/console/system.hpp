#pragma once
// The process side of the console: the command tail, the command interpreter,
// the end of the program and the report of an error stop.

#include <span>
#include <string>
#include <string_view>

#include "console/error.hpp"

namespace blv::console {

// The program's arguments joined with single blanks, leading blanks removed,
// a to z turned into A to Z.
[[nodiscard]] std::string command_tail(std::span<const char* const> arguments);

// An empty command runs COMSPEC when it names a program that can be run, else
// SHELL, else /bin/sh, interactively on the terminal (full-screen mode left,
// and entered again afterwards with every cell painted afresh, the terminal's
// foreground taken back). It runs as a shell runs a job, in a process group
// of its own that holds the terminal's foreground, stopped when the program
// is stopped and continued with it. A name without '/' is looked up on PATH's absolute
// entries only; one with a '/' counts only when it starts with one. A SHELL that names nothing that
// can be run, or exec failing: "Illegal function call"; fork failing for lack of memory: "Out of
// memory".
void run_shell(std::string_view command);

// Unwinds to main, which ends the process with the status after the terminal
// has been given back as it was at start.
[[noreturn]] void end_program(int status);

// Writes the error stop's report to standard output; when standard input and
// output are both terminals, then asks for a key ("Hit any key to return to
// system"), waiting for it without echo. The caller then exits with 255. A
// signal during the wait ends the program by that signal, the modes given
// back; the end of input ends it as a hang-up does.
void report_error_stop(const ErrorStop& error);

// Writes text to standard output as it stands (the version listing, which
// never enters full-screen mode).
//
// Both end the program when standard output cannot be written: with a message
// on standard error and status 255, or, where the terminal is gone (EIO), as a
// hang-up does. Neither is called while full-screen mode is on.
void write_plain(std::string_view text);

}  // namespace blv::console
