#pragma once
// A scratch file viewed on the in-memory console: the tests of the loading
// box, the display, the search screens and the help box write a file, open it
// as file number 1 and drive the viewer's screens with scripted keys.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.hpp"
#include "console/text_file.hpp"
#include "support/error_stop.hpp"
#include "support/fake_console.hpp"
#include "viewer/line_index.hpp"
#include "viewer/plain_source.hpp"
#include "viewer/view_state.hpp"

namespace blv::testing {

class ViewScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "blv-view-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    state_.reset();
    plain_.reset();
    console::close_text();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes bytes to the scratch file and returns its full path.
  std::string write_file(std::string_view bytes) {
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path();
  }
  [[nodiscard]] std::string path() const { return (dir_ / "VIEW.LOG").string(); }

  // Writes bytes, opens them as file number 1 (in place of any file viewed
  // before) and indexes them whole.
  viewer::ViewState& view(std::string_view bytes) {
    state_.reset();
    plain_.reset();
    console::close_text();
    console::open_text(write_file(bytes));
    auto source = std::make_unique<viewer::PlainSource>(console::open_file());
    viewer::LineIndex index = viewer::build_index(*source, [](std::int64_t) { return true; });
    state_.emplace(std::move(source), std::move(index));
    return *state_;
  }
  // Views an already open file with the index given.
  viewer::ViewState& view_with(viewer::LineIndex index) {
    state_.emplace(std::make_unique<viewer::PlainSource>(console::open_file()), std::move(index));
    return *state_;
  }
  // The open file (file number 1) as the viewed text.
  const viewer::ByteSource& opened() {
    plain_.emplace(console::open_file());
    return *plain_;
  }

  // Row r of the screen without its trailing blanks.
  [[nodiscard]] std::string row(int r) {
    std::string text = fake.screen().row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  FakeConsole fake;

 private:
  std::filesystem::path dir_;
  std::optional<viewer::ViewState> state_;
  std::optional<viewer::PlainSource> plain_;
};

// Lines "Line 1" to "Line n", each ended by CR LF.
inline std::string numbered_lines(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) text += "Line " + std::to_string(k) + "\r\n";
  return text;
}

// Lines 1 to 30, each of 80 copies of its number's last digit, so that every
// cell of the display tells whether it was drawn over.
inline std::string digit_lines() {
  std::string text;
  for (int k = 1; k <= 30; ++k) text += std::string(80, static_cast<char>('0' + k % 10)) + "\r\n";
  return text;
}

}  // namespace blv::testing
