#pragma once
// A scratch directory for the tests of files and directories: made with
// mkdtemp, made the current directory for the test, and removed afterwards
// with the old current directory given back.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/directory.hpp"
#include "console/error.hpp"
#include "console/text_file.hpp"
#include "support/error_stop.hpp"

namespace blv::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "blv-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    console::close_text();
    std::filesystem::current_path(old_cwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes bytes to a file of the scratch directory (relative names).
  static void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static void make_dir(const std::string& name) { std::filesystem::create_directories(name); }
  // The first line of file number 1 (up to its first CR or LF), which tells
  // which file was opened.
  static std::string first_line() {
    std::string text(4096, '\0');
    text.resize(console::open_file().read_at(0, text));
    return text.substr(0, text.find_first_of("\r\n"));
  }

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path old_cwd_;
  std::filesystem::path dir_;
};

}  // namespace blv::testing
