// The timed waits. They sleep in the console until their time is due instead
// of polling the clock, and measure on the monotonic clock, so a wait neither
// uses the processor nor ends early when the time of day jumps (midnight, or
// the system clock being set).

#include "widgets/timing.hpp"

#include <array>
#include <string>

#include "console/console.hpp"

namespace blv::widgets {
namespace {

namespace con = blv::console;

// One tick of the PC clock: the indicator's pictures change at its pace.
constexpr double kTick = 1.0 / 18.2;
constexpr int kRow = 23;

struct Picture {
  char left;
  char right;
};
constexpr std::array<Picture, 4> kPictures{{{'/', '\\'}, {'-', '-'}, {'\\', '/'}, {'|', '|'}}};

}  // namespace

void delay(double seconds) {
  con::sleep_until(con::monotonic_seconds() + seconds);
}

void pause_indicator() {
  con::set_colour(15);
  con::move_cursor(kRow, 35);
  con::put_text(std::string(11, ' '));
  con::move_cursor(kRow, 38);
  con::put_text("Pause");
  con::set_colour(7);

  // The pictures follow a fixed grid of ticks from the start, so a late wake-up
  // does not slow the bars down; after a long stall (a suspended terminal) the
  // grid starts afresh instead of racing to catch up.
  double due = con::monotonic_seconds();
  for (std::size_t picture = 0;; picture = (picture + 1) % kPictures.size()) {
    con::move_cursor(kRow, 36);
    con::put_text(std::string(1, kPictures[picture].left));
    con::move_cursor(kRow, 44);
    con::put_text(std::string(1, kPictures[picture].right));

    due += kTick;
    const double now = con::monotonic_seconds();
    if (due <= now) due = now + kTick;
    con::wait_for_key_until(due);
    if (!con::read_key().empty()) return;
  }
}

}  // namespace blv::widgets
