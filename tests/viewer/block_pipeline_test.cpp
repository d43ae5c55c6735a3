// The block pipeline: every block worked once and taken in order, on any
// number of threads, and the same when workers find no memory for their work
// and leave their blocks to the calling thread.

#include "viewer/block_pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace blv::viewer {
namespace {

struct Scratch {
  int blocks_worked = 0;
};

struct Case {
  std::string name;
  int threads;
  // Whether a worker (not the calling thread) fails on the block.
  bool (*fails)(std::size_t block);
};

TEST(BlockPipeline, EveryBlockIsTakenInOrderWhateverTheWorkersManage) {
  const Case cases[] = {
      {"one thread", 1, [](std::size_t) { return false; }},
      {"four threads", 4, [](std::size_t) { return false; }},
      {"a worker without memory now and then", 4,
       [](std::size_t block) { return block % 37 == 5; }},
      {"no worker ever has memory", 3, [](std::size_t) { return true; }},
  };
  constexpr std::size_t kBlocks = 500;
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> taken;
    std::atomic<int> on_caller{0};
    const BlockRun run{.blocks = kBlocks, .threads = c.threads, .in_flight_per_thread = 4};
    run_blocks_in_order<std::size_t, Scratch>(
        run,
        [&](Scratch& scratch, std::size_t block, std::size_t& slot) {
          const bool calling = std::this_thread::get_id() == caller;
          if (!calling && c.fails(block)) throw std::bad_alloc();
          if (calling) ++on_caller;
          ++scratch.blocks_worked;
          slot = block * 3;
        },
        [&](std::size_t block, std::size_t& slot) {
          EXPECT_EQ(slot, block * 3);
          taken.push_back(block);
          return true;
        },
        [] { return true; });
    ASSERT_EQ(taken.size(), kBlocks);
    for (std::size_t k = 0; k < kBlocks; ++k) ASSERT_EQ(taken[k], k);
    if (c.threads > 1 && c.fails(5)) {
      EXPECT_GT(on_caller.load(), 0);
    }
  }
}

// A stop from take ends the run at once, with the workers still ahead.
TEST(BlockPipeline, TakeEndsTheRun) {
  std::vector<std::size_t> taken;
  const BlockRun run{.blocks = 1000, .threads = 4, .in_flight_per_thread = 8};
  run_blocks_in_order<std::size_t, Scratch>(
      run, [](Scratch&, std::size_t block, std::size_t& slot) { slot = block; },
      [&](std::size_t block, std::size_t&) {
        taken.push_back(block);
        return block < 99;
      },
      [] { return true; });
  ASSERT_EQ(taken.size(), 100U);
  EXPECT_EQ(taken.back(), 99U);
}

}  // namespace
}  // namespace blv::viewer
