// blv: a full-screen, read-only log viewer for the terminal.

#include <span>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  return blv::shell::run(arguments.subspan(1));
}
