#pragma once
// Scratch files for the tests of the line index, the line cursor and the
// search, and a plain reader of the line starts to check the index against.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_file.hpp"
#include "support/reference_lines.hpp"
#include "viewer/plain_source.hpp"

namespace blv::testing {

// A scratch file open as the viewed text, with the file itself at hand.
class ScratchText : public viewer::ByteSource {
 public:
  explicit ScratchText(const std::string& path) : file_(path), source_(file_) {}
  [[nodiscard]] std::size_t read_at(std::int64_t offset, std::span<char> buffer) const override {
    return source_.read_at(offset, buffer);
  }
  [[nodiscard]] std::int64_t length() const override { return source_.length(); }
  // Every byte the file holds now.
  [[nodiscard]] std::string bytes() const {
    std::string all;
    std::vector<char> piece(1 << 20);
    for (std::size_t got = 0; (got = read_at(static_cast<std::int64_t>(all.size()), piece)) > 0;) {
      all.append(piece.data(), got);
    }
    return all;
  }

 private:
  console::TextFile file_;
  viewer::PlainSource source_;
};

class ScratchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "blv-index-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Writes bytes to the scratch file (replacing it) and returns its full path.
  std::string write(std::string_view bytes) {
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path();
  }
  // Writes bytes and opens them.
  std::unique_ptr<ScratchText> open(std::string_view bytes) {
    return std::make_unique<ScratchText>(write(bytes));
  }
  void truncate(std::uintmax_t size) { std::filesystem::resize_file(path(), size); }
  [[nodiscard]] std::string path() const { return (dir_ / "SCRATCH.LOG").string(); }

 private:
  std::filesystem::path dir_;
};

// The 1-based positions at which lines start, byte by byte: a line feed ends
// a line, so does a carriage return that no line feed follows, a 26 ends the
// data, and a line exists only where data follows the previous end.
inline std::vector<std::int64_t> reference_starts(std::string_view bytes) {
  const std::size_t data_end = std::min(bytes.find('\x1a'), bytes.size());
  std::vector<std::int64_t> starts;
  if (data_end > 0) starts.push_back(1);
  for (std::size_t i = 0; i + 1 < data_end; ++i) {
    const bool ends = bytes[i] == '\n' || (bytes[i] == '\r' && bytes[i + 1] != '\n');
    if (ends) starts.push_back(static_cast<std::int64_t>(i) + 2);
  }
  return starts;
}

// The line (1-based) that holds the byte at the 1-based position.
inline std::int64_t reference_line_at(const std::vector<std::int64_t>& starts,
                                      std::int64_t position) {
  return std::upper_bound(starts.begin(), starts.end(), position) - starts.begin();
}

// Random lines: characters from alphabet, random line ends from ends (an
// empty end joins two lines' texts), lengths up to max_length.
inline std::string random_lines(std::mt19937& random, int lines, std::string_view alphabet,
                                const std::vector<std::string>& ends, int max_length) {
  std::string text;
  std::uniform_int_distribution<int> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> pick_end(0, ends.size() - 1);
  for (int k = 0; k < lines; ++k) {
    const int n = length(random);
    for (int c = 0; c < n; ++c) text.push_back(alphabet[pick(random)]);
    text += ends[pick_end(random)];
  }
  return text;
}

}  // namespace blv::testing
