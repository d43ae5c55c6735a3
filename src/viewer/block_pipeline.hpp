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
#include <new>
#include <system_error>
#include <thread>
#include <utility>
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

namespace detail {

// Runs work(worker, block, slot) for blocks 0 to count - 1 on up to `threads`
// workers (worker is 0 to threads - 1), and take(block, slot) on the calling
// thread in block order. With one thread everything runs on the calling
// thread (as worker 0). take returning false ends the run; idle() runs on the
// calling thread whenever it has waited kIdleWait for the next block, and
// returning false ends the run too. A worker's exception ends the run and is
// thrown again on the calling thread. A thread that the system refuses to
// start (a limit on processes or on memory), and a worker that finds no
// memory for its work (an address-space limit that the threads' own stacks
// and heaps have used up), leave their blocks to the workers still running,
// down to the calling thread alone, which works as worker `threads`: the
// results are the same, only slower. With group
// > 1 a worker takes the blocks of one group at a time, the groups starting
// at the blocks b with (b + phase) % group == 0; slots should then hold a
// group for every worker.
template <typename Slot, typename Work, typename Take, typename Idle>
void run_in_order(std::size_t count, int threads, std::vector<Slot>& slots, Work&& work,
                  Take&& take, Idle&& idle, std::size_t group = 1, std::size_t phase = 0) {
  const auto on_this_thread = [&] {
    for (std::size_t block = 0; block < count; ++block) {
      work(0, block, slots[0]);
      if (!take(block, slots[0])) return;
    }
  };
  if (threads <= 1 || count <= 1) {
    on_this_thread();
    return;
  }
  const std::size_t window = slots.size();
  std::mutex mutex;
  std::condition_variable to_workers;
  std::condition_variable to_taker;
  std::size_t next = 0;   // the next block a worker takes
  std::size_t taken = 0;  // blocks the calling thread has taken
  bool stop = false;
  int workers = threads;  // the workers started, once they are
  int workers_quit = 0;   // those that found no memory
  int workers_waiting = 0;
  bool taker_waiting = false;
  // What each slot holds: its block still pending, done by a worker, or
  // left to the calling thread by a worker that found no memory.
  constexpr char kPending = 0;
  constexpr char kDone = 1;
  constexpr char kLeft = 2;
  std::vector<char> done(window, kPending);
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
        const auto running = static_cast<std::size_t>(std::max(workers - workers_quit, 1));
        const std::size_t batch =
            group > 1 ? group - (next + phase) % group
                      : std::clamp<std::size_t>((count - next) / (running * 4), 1,
                                                std::max<std::size_t>(window / running, 1));
        first = next;
        last = std::min({count, next + batch, taken + window});
        next = last;
      }
      for (std::size_t block = first; block < last; ++block) {
        try {
          work(id, block, slots[block % window]);
        } catch (const std::bad_alloc&) {
          // This block and the rest of the batch go back to the calling thread.
          const std::lock_guard lock(mutex);
          for (std::size_t left = block; left < last; ++left) done[left % window] = kLeft;
          ++workers_quit;
          to_taker.notify_one();
          return;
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
          done[block % window] = kDone;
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
  for (int id = 0; id < threads; ++id) {
    // Refused (a process limit), or no memory left for its stack or its
    // state (an address-space limit): the blocks are shared among the
    // workers started.
    try {
      pool.emplace_back(worker, id);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (pool.empty()) {
    on_this_thread();
    return;
  }
  {
    const std::lock_guard lock(mutex);
    workers = static_cast<int>(pool.size());
  }

  for (std::size_t block = 0; block < count; ++block) {
    Slot& slot = slots[block % window];
    bool mine = false;  // the calling thread works the block itself
    {
      std::unique_lock lock(mutex);
      while (done[block % window] == kPending && !stop) {
        if (workers_quit == workers && next == block) {
          // No worker is left to take it.
          next = block + 1;
          mine = true;
          break;
        }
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
      mine = mine || done[block % window] == kLeft;
    }
    if (mine) work(threads, block, slot);
    const bool go_on = take(block, slot);
    bool wake = false;
    {
      const std::lock_guard lock(mutex);
      done[block % window] = kPending;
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

}  // namespace detail

// How a run over the blocks of a range is laid out: how many blocks, on how
// many threads, and how many results may wait in flight.
struct BlockRun {
  std::size_t blocks = 0;
  int threads = 0;               // 0: default_threads() for a large range, one for a small one
  std::int64_t range_bytes = 0;  // the bytes the blocks cover
  std::int64_t small_range = 0;  // a range below this many bytes stays on the calling thread
  std::size_t in_flight_per_thread = 1;  // results a worker may have ready ahead of the taker
  // A worker takes group blocks at a time, from the blocks b with
  // (b + phase) % group == 0: a decoded text reads fastest in the stretches
  // that start where a decoding can start (ByteSource::read_stretch).
  std::size_t group = 1;
  std::size_t phase = 0;
};

// Runs work(scratch, block, slot) for every block of run, on the workers
// that run asks for, each with a Scratch of its own kept from block to block,
// and take(block, slot) on the calling thread in block order, as
// detail::run_in_order describes (idle, a stop, a worker's exception, a
// thread the system refuses). The slots and the scratch live for the run.
template <typename Slot, typename Scratch, typename Work, typename Take, typename Idle>
void run_blocks_in_order(const BlockRun& run, Work&& work, Take&& take, Idle&& idle) {
  int threads = run.threads;
  if (threads <= 0) threads = run.range_bytes < run.small_range ? 1 : default_threads();
  threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), run.blocks));
  threads = std::max(threads, 1);
  std::vector<Slot> slots(
      threads == 1 ? 1
                   : static_cast<std::size_t>(threads) *
                         std::max<std::size_t>({run.in_flight_per_thread, run.group + 1, 1}));
  // One for each worker, and one for the calling thread.
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads) + 1);
  detail::run_in_order(
      run.blocks, threads, slots,
      [&](int worker, std::size_t block, Slot& slot) {
        work(scratch[static_cast<std::size_t>(worker)], block, slot);
      },
      std::forward<Take>(take), std::forward<Idle>(idle), run.group, run.phase);
}

}  // namespace blv::viewer
