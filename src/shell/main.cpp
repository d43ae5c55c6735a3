// blv: a full-screen, read-only log viewer for the terminal.

#include <malloc.h>

#include <span>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
  // The worker threads of the load and the search allocate a few buffers
  // each; a heap of their own would reserve 64 MiB of address space per
  // thread, which an address-space limit (ulimit -v) runs out of long before
  // memory does. They share the program's heap.
  mallopt(M_ARENA_MAX, 1);
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  return blv::shell::run(arguments.subspan(1));
}
