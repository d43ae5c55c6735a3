#pragma once
// Work on the blocks of a file on several threads, handed to the calling
// thread strictly in block order: the line index adds its blocks' counts on
// this way, and the search takes the earliest hit. Workers take the blocks in
// batches, which shrink as the end nears so that the last blocks still spread
// over all of them. The workers run at most a fixed number of blocks ahead of
// the calling thread, so the memory in flight is bounded whatever the file's
// size.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "viewer/cpus.hpp"

namespace blv::viewer {

// The threads a large file is worked on by default: as many as the process
// may use (its affinity mask and its CPU quota), up to 8. Past that the copy
// from the page cache is bound by memory and gains little, while every thread
// holds its own buffers.
[[nodiscard]] inline int default_threads() {
  return std::min(usable_cpus(), 8);
}

// How long the calling thread waits for the next block before idle() runs.
inline constexpr std::chrono::milliseconds kIdleWait{4};

// Runs work(worker, block, slot) for blocks 0 to count - 1 on `threads`
// workers (worker is 0 to threads - 1), and take(block, slot) on the calling
// thread in block order. With one thread everything runs on the calling
// thread. take returning false ends the run; idle() runs on the calling thread
// whenever it has waited kIdleWait for the next block, and returning false
// ends the run too. A worker's exception ends the run and is thrown again on
// the calling thread. With group > 1 a worker takes the blocks of one group
// at a time, the groups starting at the blocks b with (b + phase) % group == 0
// (a decoded text reads fastest from where a decoding can start); slots
// should then hold a group for every worker.
template <typename Slot, typename Work, typename Take, typename Idle>
void run_blocks_in_order(std::size_t count, int threads, std::vector<Slot>& slots, Work&& work,
                         Take&& take, Idle&& idle, std::size_t group = 1, std::size_t phase = 0) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t block = 0; block < count; ++block) {
      work(0, block, slots[0]);
      if (!take(block, slots[0])) return;
    }
    return;
  }
  const std::size_t window = slots.size();
  std::mutex mutex;
  std::condition_variable to_workers;
  std::condition_variable to_taker;
  std::size_t next = 0;   // the next block a worker takes
  std::size_t taken = 0;  // blocks the calling thread has taken
  bool stop = false;
  int workers_waiting = 0;
  bool taker_waiting = false;
  std::vector<char> done(window, 0);
  std::exception_ptr error;

  const auto worker = [&](int id) {
    for (;;) {
      std::size_t first = 0;
      std::size_t last = 0;
      {
        std::unique_lock lock(mutex);
        ++workers_waiting;
        to_workers.wait(lock, [&] { return stop || next >= count || next < taken + window; });
        --workers_waiting;
        if (stop || next >= count) return;
        // A batch of the blocks left, smaller as the end nears, so that one
        // lock serves several blocks and the last ones still spread evenly.
        const std::size_t batch =
            group > 1 ? group - (next + phase) % group
                      : std::clamp<std::size_t>(
                            (count - next) / (static_cast<std::size_t>(threads) * 4), 1,
                            std::max<std::size_t>(window / static_cast<std::size_t>(threads), 1));
        first = next;
        last = std::min({count, next + batch, taken + window});
        next = last;
      }
      for (std::size_t block = first; block < last; ++block) {
        try {
          work(id, block, slots[block % window]);
        } catch (...) {
          // Carried over to the calling thread, which throws it again.
          const std::lock_guard lock(mutex);
          if (!error) error = std::current_exception();
          stop = true;
          to_taker.notify_one();
          to_workers.notify_all();
          return;
        }
        bool wake = false;
        {
          const std::lock_guard lock(mutex);
          done[block % window] = 1;
          // Only the block the calling thread waits for wakes it.
          wake = taker_waiting && block == taken;
          if (stop) return;
        }
        if (wake) to_taker.notify_one();
      }
    }
  };

  std::vector<std::jthread> pool;
  // Declared after the pool so that it runs first on every way out: the
  // workers are told to stop before they are joined.
  struct StopOnExit {
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& to_workers;
    ~StopOnExit() {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      to_workers.notify_all();
    }
  };
  pool.reserve(static_cast<std::size_t>(threads));
  const StopOnExit stop_on_exit{mutex, stop, to_workers};
  for (int id = 0; id < threads; ++id) pool.emplace_back(worker, id);

  for (std::size_t block = 0; block < count; ++block) {
    Slot& slot = slots[block % window];
    {
      std::unique_lock lock(mutex);
      while (!done[block % window] && !stop) {
        taker_waiting = true;
        const std::cv_status status = to_taker.wait_for(lock, kIdleWait);
        taker_waiting = false;
        if (status == std::cv_status::timeout) {
          lock.unlock();
          const bool go_on = idle();
          lock.lock();
          if (!go_on) stop = true;
        }
      }
      if (stop) break;
    }
    const bool go_on = take(block, slot);
    bool wake = false;
    {
      const std::lock_guard lock(mutex);
      done[block % window] = 0;
      ++taken;
      wake = workers_waiting > 0;
    }
    // One slot came free: one worker can use it.
    if (wake) to_workers.notify_one();
    if (!go_on) break;
  }
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  to_workers.notify_all();
  for (std::jthread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace blv::viewer
