// The ceiling that the line index is measured against: read a file's blocks
// with pread on several threads and count its line feeds, nothing more. What
// the index does beyond this (line starts, checkpoints, progress, Esc) is its
// cost over the machine's limit.
//
//   blv_pread_count FILE THREADS [BLOCK_BYTES]   prints "<line ends> <seconds>"
//
// Blocks are handed out one at a time from a shared counter; the count is a
// plain loop over the bytes, which the compiler turns into vector code.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::uint64_t count_lf(const unsigned char* data, std::size_t size) {
  // Counted in runs of at most 255 into byte lanes, so the loop vectorises.
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t run = std::min<std::size_t>(size - at, 255 * 32);
    unsigned char lanes[32] = {};
    std::size_t k = 0;
    for (; k + 32 <= run; k += 32) {
      for (std::size_t j = 0; j < 32; ++j) {
        lanes[j] = static_cast<unsigned char>(lanes[j] + (data[at + k + j] == '\n' ? 1 : 0));
      }
    }
    for (const unsigned char lane : lanes) total += lane;
    for (; k < run; ++k) total += data[at + k] == '\n' ? 1 : 0;
    at += run;
  }
  return total;
}

int usage() {
  std::fprintf(stderr, "usage: blv_pread_count FILE THREADS [BLOCK_BYTES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const int threads = std::atoi(argv[2]);
  const long long block_arg = argc == 4 ? std::atoll(argv[3]) : (1LL << 20);
  if (threads < 1 || block_arg < 1) return usage();
  const auto block = static_cast<std::size_t>(block_arg);
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto length = static_cast<std::uint64_t>(status.st_size);
  const std::uint64_t blocks = (length + block - 1) / block;

  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> line_ends{0};
  std::atomic<bool> failed{false};
  const auto worker = [&] {
    std::vector<unsigned char> buffer(block);
    std::uint64_t mine = 0;
    for (std::uint64_t b = next++; b < blocks; b = next++) {
      const std::uint64_t offset = b * block;
      std::size_t got = 0;
      while (got < block) {
        const ssize_t n =
            ::pread(fd, buffer.data() + got, block - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      mine += count_lf(buffer.data(), got);
    }
    line_ends += mine;
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  if (failed) {
    std::fprintf(stderr, "%s: read failed\n", argv[1]);
    return 1;
  }
  std::printf("%llu %.4f\n", static_cast<unsigned long long>(line_ends.load()), seconds);
  return 0;
}
