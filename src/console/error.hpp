#pragma once
// The error stop: the one way a failing operation ends the program. A failing
// operation throws ErrorStop with its message and call site; only main catches
// it, after unwinding has given the terminal back, and reports it.

#include <stdexcept>
#include <string>
#include <string_view>

namespace blv::console {

// The messages of the error stop, exactly as the user sees them.
namespace message {
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kBadFileNameOrNumber = "Bad file name or number";
inline constexpr std::string_view kBadFileName = "Bad file name";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kPathFileAccessError = "Path/File access error";
inline constexpr std::string_view kTooManyFiles = "Too many files";
inline constexpr std::string_view kFileAlreadyOpen = "File already open";
inline constexpr std::string_view kInputPastEndOfFile = "Input past end of file";
inline constexpr std::string_view kBadRecordNumber = "Bad record number";
inline constexpr std::string_view kDiskNotReady = "Disk not ready";
inline constexpr std::string_view kDiskMediaError = "Disk-media error";
}  // namespace message

// Where a failing call stands in the source. Made from __builtin_FILE and
// __builtin_LINE, which GCC and clang both have, rather than from
// std::source_location, which clang 14 cannot build with GCC 12's library.
// As a default argument, here() takes the place of the call that uses it.
class CallSite {
 public:
  [[nodiscard]] static constexpr CallSite here(const char* file = __builtin_FILE(),
                                               unsigned line = __builtin_LINE()) noexcept {
    return CallSite(file, line);
  }

  [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
  [[nodiscard]] constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr CallSite(const char* file, unsigned line) noexcept : file_(file), line_(line) {}

  const char* file_;
  unsigned line_;
};

class ErrorStop : public std::runtime_error {
 public:
  ErrorStop(std::string_view message, CallSite where);

  [[nodiscard]] const CallSite& where() const noexcept { return where_; }
  // The 8-character, blank-filled module name: the failing source file's stem in capitals.
  [[nodiscard]] std::string module_name() const;
  // The place of the failing call as XXXX:XXXX, stable for a given call site.
  [[nodiscard]] std::string address() const;
  // "\n<message> in module <module> at address XXXX:XXXX\n"
  [[nodiscard]] std::string report() const;

 private:
  CallSite where_;
};

[[noreturn]] void error_stop(std::string_view message, CallSite where = CallSite::here());

// Thrown by end_program so that the stack unwinds to main (restoring the terminal
// on the way) before the process exits with the status. Only main catches it.
struct ProgramEnd {
  int status;
};

}  // namespace blv::console
