#pragma once
// The console operations that every screen of the program is written with: the
// screen, the keyboard, the bell and tones, the clocks and the waits. They work
// on the one console of the process, which a ConsoleSession connects to a
// backend (the real terminal, or the in-memory one of the tests).
//
// Every wait paints the model first and then sleeps in the kernel; nothing here
// spins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.hpp"
#include "console/key.hpp"
#include "console/screen.hpp"

namespace blv::console {

// Connects the console to a backend for the lifetime of the session; the screen
// model starts blank in 7 on 0, the cursor at 1,1, hidden.
class ConsoleSession {
 public:
  explicit ConsoleSession(Backend& backend);
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  ~ConsoleSession();
};

// The model of the session (tests read it; the painter is handed it).
[[nodiscard]] Screen& screen();

// Screen operations, as Screen states them.
void clear_screen();
void set_colour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
void move_cursor(std::optional<int> row, std::optional<int> column = std::nullopt,
                 std::optional<int> shown = std::nullopt,
                 std::optional<int> start_line = std::nullopt,
                 std::optional<int> stop_line = std::nullopt);
[[nodiscard]] int cursor_row();
[[nodiscard]] int cursor_column();
void put_text(std::string_view text, Ending ending = Ending::kNone);
// Text from outside the program (file names, a file's lines): every character
// its glyph, none of them acting on the screen; read as reading says.
void put_glyphs(std::string_view text, Ending ending = Ending::kNone,
                Reading reading = Reading::kCp437);
void put_number(std::int64_t value, Ending ending = Ending::kNone);
void copy_page(int source, int destination);

// The keyboard. read_key never waits: the next key, or none (an empty Key)
// when no key is there. Keys not read yet stay queued, in order.
[[nodiscard]] Key read_key();
// Paints, then sleeps until a key comes, and returns it.
[[nodiscard]] Key wait_key();
// Paints, then sleeps until a key is waiting (true) or the monotonic deadline
// has passed (false). The key is left for read_key.
bool wait_for_key_until(double deadline);
// Queues every key the terminal has, after waiting out the input it still
// holds (an Esc alone is a key only once its wait has passed), so that a key
// typed before the call is there to read. Paints before it waits; never
// waits when nothing is held.
void settle_keys();
// Takes the first waiting key equal to key out of the queue, after queueing
// every key the terminal has, and leaves the others in order; false when none
// is waiting. Never waits: work that reads no keys looks for Esc this way.
bool take_waiting_key(Key key);
// Paints the model now (a long computation shows its progress this way).
void paint();
// Paints the model as the program leaves it: on a terminal without an
// alternate screen it stays there, with the cursor where the model has it.
void paint_last();

// The console bell, whatever the sound flag holds.
void beep();
// A tone of hertz for ticks clock ticks (18.2 make a second); never waits.
// A frequency of 1 to 36 hertz or a negative duration: "Illegal function call".
void tone(double hertz, double ticks);

// Seconds on the monotonic clock; waits measure with it.
[[nodiscard]] double monotonic_seconds();
// Paints, then sleeps until the monotonic deadline (keys stay buffered).
void sleep_until(double deadline);

// Leaves full-screen mode for a program that runs on the terminal, and takes
// the terminal again afterwards with every cell painted afresh.
void suspend_terminal();
void resume_terminal();

}  // namespace blv::console
