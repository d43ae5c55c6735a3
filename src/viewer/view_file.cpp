// The viewer's entry: opens the file as file number 1, indexes it behind the
// loading box, and runs the display until Esc. The file is closed on every
// way out, so the next file can be opened.

#include <string_view>

#include "console/console.hpp"
#include "console/text_file.hpp"
#include "viewer/display.hpp"
#include "viewer/loading.hpp"
#include "viewer/view_state.hpp"
#include "viewer/viewer.hpp"
#include "widgets/timing.hpp"

namespace blv::viewer {
namespace {

constexpr double kFinishedBoxSeconds = 0.25;

// Closes file number 1 when the viewing of it ends, however it ends.
struct OpenTextFile {
  explicit OpenTextFile(std::string_view name) { console::open_text(name); }
  OpenTextFile(const OpenTextFile&) = delete;
  OpenTextFile& operator=(const OpenTextFile&) = delete;
  ~OpenTextFile() { console::close_text(); }
};

}  // namespace

void view_file(std::string_view name) {
  const OpenTextFile open(name);
  console::TextFile& file = console::open_file();
  ViewState state{file, load_index(file, name)};
  widgets::delay(kFinishedBoxSeconds);
  console::clear_screen();
  run_view(state);
}

}  // namespace blv::viewer
