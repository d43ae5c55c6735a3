// The viewer's entry: opens the file as file number 1, takes the text its
// bytes stand for, indexes that behind the loading box, and runs the display
// until Esc. The file is closed on every way out, so the next file can be
// opened.

#include <memory>
#include <string_view>
#include <utility>

#include "console/console.hpp"
#include "console/text_file.hpp"
#include "viewer/display.hpp"
#include "viewer/loading.hpp"
#include "viewer/open_source.hpp"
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

void view_file(std::string_view name, const ViewOptions& options) {
  const OpenTextFile open(name);
  std::unique_ptr<const ByteSource> source = open_source(console::open_file());
  LineIndex index = load_index(*source, name, {}, options.reading);
  ViewState state{std::move(source), std::move(index), options};
  widgets::delay(kFinishedBoxSeconds);
  console::clear_screen();
  run_view(state);
}

}  // namespace blv::viewer
