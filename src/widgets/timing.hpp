#pragma once
// The timed waits of the screens. Both sleep rather than spin and measure time
// on the monotonic clock, so no wait ends early at midnight.

namespace blv::widgets {

// Returns once seconds have passed; reads no key.
void delay(double seconds);

// "Pause" between two turning bars on row 23, columns 35 to 45, in foreground
// 15 (the word) and 7 (the bars) on the background in force; the bars move at
// the pace of the PC clock until a key is pressed. The key, ordinary or
// extended, is consumed.
void pause_indicator();

}  // namespace blv::widgets
