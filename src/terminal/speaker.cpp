// The console speaker's queue: one thread plays the tones in order, each for
// its own time, and the signal handlers stay with the program's thread.

#include "terminal/speaker.hpp"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cmath>
#include <system_error>

namespace blv::terminal {
namespace {

// The PC timer's input clock: a tone's period is counted in its ticks.
constexpr double kTimerHertz = 1193180.0;

}  // namespace

Speaker::~Speaker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  ::ioctl(fd_, KDMKTONE, 0);
}

bool Speaker::available(int fd) {
  return ::ioctl(fd, KDMKTONE, 0) == 0;
}

bool Speaker::play(double hertz, double seconds) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    tones_.emplace_back(hertz, seconds);
  }
  changed_.notify_all();
  return true;
}

void Speaker::run() {
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the handlers belong to the program's thread
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !tones_.empty(); });
    if (stop_) return;
    const auto [hertz, seconds] = tones_.front();
    tones_.pop_front();
    const auto milliseconds = static_cast<unsigned long>(std::lround(seconds * 1000.0));
    const unsigned long period =
        hertz >= 19.0 ? static_cast<unsigned long>(std::lround(kTimerHertz / hertz)) : 0;
    const unsigned long argument =
        ((milliseconds > 0xFFFF ? 0xFFFF : milliseconds) << 16) | (period & 0xFFFF);
    ::ioctl(fd_, KDMKTONE, argument);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; });
  }
}

}  // namespace blv::terminal
