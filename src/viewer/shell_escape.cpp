// The escape to the command interpreter. The screen is kept on a display
// page of its own, so the interpreter may write anything on the cleared one.

#include "viewer/shell_escape.hpp"

#include "console/console.hpp"
#include "console/system.hpp"

namespace blv::viewer {
namespace {

constexpr int kSavePage = 3;

}  // namespace

void shell_escape() {
  console::copy_page(0, kSavePage);
  console::set_colour(7, 0);
  console::clear_screen();
  console::run_shell("");
  console::copy_page(kSavePage, 0);
}

}  // namespace blv::viewer
