// The in-memory console of the unit tests: a scripted keyboard and a clock
// that jumps to the next key or deadline whenever the program waits.

#include "fake_console.hpp"

#include <algorithm>

namespace blv::testing {

void FakeBackend::push_key(std::string key, double at) { keys_.emplace_back(std::move(key), at); }

void FakeBackend::push_keys(std::initializer_list<std::string> keys) {
  for (const auto& key : keys) push_key(key, now);
}

void FakeBackend::paint(const console::Screen&) { ++paints; }

std::string FakeBackend::read_key() {
  if (keys_.empty() || keys_.front().second > now) return {};
  std::string key = std::move(keys_.front().first);
  keys_.pop_front();
  return key;
}

void FakeBackend::wait(std::optional<double> deadline) {
  if (!keys_.empty() && (!deadline || keys_.front().second <= *deadline)) {
    now = std::max(now, keys_.front().second);
    return;
  }
  if (!deadline) throw ScriptExhausted();
  now = std::max(now, *deadline);
}

void FakeBackend::suspend() {
  ++suspends;
  if (while_suspended) while_suspended();
}

void FakeBackend::resume() { ++resumes; }

std::string key_of(int scan_code) { return console::extended_key(scan_code); }

}  // namespace blv::testing
