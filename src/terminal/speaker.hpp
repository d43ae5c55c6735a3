#pragma once
// The speaker of a Linux virtual console (the KDMKTONE ioctl): tones play one
// after the other on a thread of their own, so that queueing one never waits.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace blv::terminal {

class Speaker {
 public:
  // Sounds through the console on descriptor fd.
  explicit Speaker(int fd) : fd_(fd) {}
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  // Stops the tone that plays and drops the rest of the queue.
  ~Speaker();

  // True where the console on fd lets this process sound its speaker.
  [[nodiscard]] static bool available(int fd);

  // Queues a tone; never waits. False when the player's thread cannot be
  // started (a process limit): the caller sounds the tone another way.
  [[nodiscard]] bool play(double hertz, double seconds);

 private:
  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<double, double>> tones_;  // hertz, seconds
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace blv::terminal
