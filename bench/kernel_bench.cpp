// The byte kernels one by one, in every variant this processor runs, on a
// piece of log text in the cache, as the index and the search meet it: the
// line starts, the set finders over a run with no hit, and the substring
// finder with and without the case fold, for a text that is not there.
//
//   blv_kernel_bench [--benchmark_filter=REGEX]
//
// Rates are bytes a second of one thread; the file-level figures (index and
// search of a whole log, beside wc and grep) come from blv_bench.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/byte_kernels.hpp"

namespace {

namespace bytes = blv::viewer::bytes;

// The size of a piece the index reads and scans while it is in the cache.
constexpr std::size_t kPiece = 128 * 1024;
constexpr std::string_view kAbsent = "ZQXJ-UNIQUE-NEEDLE-7731";

// Lines of 20 to 110 words' characters, ending in LF, padded with zeros to a
// multiple of 64 as the callers pad.
std::vector<char> log_piece() {
  static constexpr std::string_view kWords[] = {"connection", "accepted", "from",    "user",
                                                "session",    "closed",   "timeout", "after",
                                                "request",    "served",   "in",      "ms"};
  std::vector<char> piece;
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  while (piece.size() < kPiece) {
    const std::size_t length = 20 + next() % 91;
    std::string line = "2024-06-01 12:00:00.000 INFO ";
    while (line.size() < length) {
      line += kWords[next() % std::size(kWords)];
      line += ' ';
    }
    line += '\n';
    piece.insert(piece.end(), line.begin(), line.end());
  }
  piece.resize(kPiece + 64, '\0');
  return piece;
}

void count_piece(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPiece));
}

void line_starts(benchmark::State& state, const bytes::Kernels* k) {
  const std::vector<char> piece = log_piece();
  std::vector<std::uint64_t> words(kPiece / 64 + 1);
  for (auto _ : state) {
    bytes::StartCarry carry;
    benchmark::DoNotOptimize(k->line_starts(piece.data(), kPiece, carry, words.data()));
    benchmark::ClobberMemory();
  }
  count_piece(state);
}

void find_first_of(benchmark::State& state, const bytes::Kernels* k) {
  const std::vector<char> piece = log_piece();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        k->find_first_of(piece.data(), piece.data() + kPiece, {'\0', bytes::kSub, bytes::kSub}));
  }
  count_piece(state);
}

void find_first_not_of(benchmark::State& state, const bytes::Kernels* k) {
  const std::vector<char> zeros(kPiece, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        k->find_first_not_of(zeros.data(), zeros.data() + kPiece, {'\0', '\0', '\0'}));
  }
  count_piece(state);
}

void find_text(benchmark::State& state, const bytes::Kernels* k, bool fold) {
  const std::vector<char> piece = log_piece();
  for (auto _ : state) {
    benchmark::DoNotOptimize(k->find_text(piece.data(), kPiece, kPiece, kAbsent, fold));
  }
  count_piece(state);
}

}  // namespace

int main(int argc, char** argv) {
  for (const bytes::Kernels* k : bytes::kernel_variants()) {
    const std::string name(k->name);
    benchmark::RegisterBenchmark(("line_starts/" + name).c_str(), line_starts, k);
    benchmark::RegisterBenchmark(("find_first_of/" + name).c_str(), find_first_of, k);
    benchmark::RegisterBenchmark(("find_first_not_of/" + name).c_str(), find_first_not_of, k);
    benchmark::RegisterBenchmark(("find_text/" + name).c_str(), find_text, k, false);
    benchmark::RegisterBenchmark(("find_text_folded/" + name).c_str(), find_text, k, true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
