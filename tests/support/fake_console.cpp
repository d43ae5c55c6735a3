// The in-memory console of the unit tests: a scripted keyboard and a clock
// that jumps to the next key or deadline whenever the program waits.

#include "fake_console.hpp"

#include <algorithm>
#include <ostream>

namespace blv::testing {

// Keeps scripted keys in a queue with the times they become readable, and holds the clock in now.
// Reading never blocks or moves the clock; wait does the moving, after which read_key can deliver.
// Only the front key is examined, so a late one holds back those queued behind it.
void FakeBackend::push_key(console::Key key, double at) {
  keys_.emplace_back(key, at);
}

void FakeBackend::push_keys(std::initializer_list<console::Key> keys) {
  for (const auto& key : keys) push_key(key, now);
}

void FakeBackend::paint(const console::Screen&) {
  ++paints;
}

console::Key FakeBackend::read_key() {
  if (keys_.empty() || keys_.front().second > now) return {};
  const console::Key key = keys_.front().first;
  keys_.pop_front();
  return key;
}

void FakeBackend::wait(std::optional<double> deadline) {
  // A key due exactly at the deadline wins. With a key at 2.0 and a deadline of 1.0, now becomes
  // 1.0 and the key stays queued.
  if (!keys_.empty() && (!deadline || keys_.front().second <= *deadline)) {
    // An overdue key must not turn the clock back.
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

void FakeBackend::resume() {
  ++resumes;
}

std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  for (const char c : text) keys.emplace_back(c);
  return keys;
}

}  // namespace blv::testing

namespace blv::console {

void PrintTo(Key key, std::ostream* out) {
  if (key.empty()) {
    *out << "no key";
  } else if (key.is_extended()) {
    *out << "extended " << key.code();
  } else {
    // Where char is signed, codes above 127 would otherwise print as negative.
    const auto code = static_cast<unsigned char>(key.character());
    *out << "'" << key.character() << "' (" << static_cast<int>(code) << ")";
  }
}

}  // namespace blv::console
