#pragma once
// The search engine with its block size and thread count chosen by the
// caller, for the tests (which force small blocks and several threads on
// small files) and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "viewer/byte_source.hpp"
#include "viewer/line_index.hpp"
#include "viewer/text_search.hpp"

namespace blv::viewer {

struct SearchTuning {
  int threads = 0;                      // 0: as many as the process may use, for large ranges
  std::size_t block_size = 512 * 1024;  // bytes a block
};

[[nodiscard]] SearchResult find_text_tuned(const ByteSource& source, const LineIndex& index,
                                           std::int64_t from_line, std::string_view text,
                                           bool fold_case,
                                           const std::function<void(std::int64_t line)>& progress,
                                           SearchTuning tuning);

}  // namespace blv::viewer
