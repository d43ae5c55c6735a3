#pragma once
// gzip data made with zlib for the tests: whole members with a chosen kind of
// deflate block (stored, fixed Huffman codes, dynamic codes) or a mixture
// that changes kind every few KiB, and log-like texts whose repeats reach
// back across the whole 32 KiB window.

#include <zlib.h>

#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace blv::testing {

enum class Blocks { kStored, kFixed, kDynamic, kMixed };

// One gzip member holding text.
inline std::string gzip_member(std::string_view text, Blocks blocks) {
  z_stream z{};
  const int level = blocks == Blocks::kStored ? 0 : 6;
  const int strategy = blocks == Blocks::kFixed ? Z_FIXED : Z_DEFAULT_STRATEGY;
  if (deflateInit2(&z, level, Z_DEFLATED, 31, 8, strategy) != Z_OK)
    throw std::runtime_error("zlib");
  std::string out;
  std::vector<unsigned char> buffer(64 * 1024);
  const std::size_t step = blocks == Blocks::kMixed ? 5000 : text.size() + 1;
  std::size_t at = 0;
  int round = 0;
  for (;;) {
    const std::size_t n = std::min(step, text.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    const bool last = at >= text.size();
    int result = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
    if (last) break;
    if (blocks == Blocks::kMixed) {
      static constexpr int kLevels[] = {0, 1, 6, 9, 6};
      static constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY,
                                            Z_HUFFMAN_ONLY, Z_RLE};
      ++round;
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = deflateParams(&z, kLevels[round % 5], kStrategies[round % 5]);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
      } while (result == Z_BUF_ERROR || z.avail_out == 0);
    }
  }
  deflateEnd(&z);
  return out;
}

// Log lines of about 100 bytes with CR LF, LF and CR endings, and now and then
// a run copied from exactly 32 KiB before, so that matches reach the window's edge.
inline std::string log_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static constexpr std::string_view kWords[] = {"ERROR", "ok",          "user", "login", "cache",
                                                "miss",  "\x1b[31mred", "42",   "\x0c",  "host-7"};
  std::string text;
  while (text.size() < size) {
    if (text.size() > 40000 && random() % 16 == 0) {
      const std::size_t from = text.size() - 32768;
      text.append(text, from, 200 + random() % 400);
      continue;
    }
    text += "2024-06-01 00:00:0" + std::to_string(random() % 10);
    const int words = 4 + static_cast<int>(random() % 12);
    for (int w = 0; w < words; ++w) {
      text += ' ';
      text += kWords[random() % std::size(kWords)];
    }
    static constexpr std::string_view kEnds[] = {"\n", "\r\n", "\r", "\n"};
    text += kEnds[random() % 4];
  }
  text.resize(size);
  return text;
}

}  // namespace blv::testing
