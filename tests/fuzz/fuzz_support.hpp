#pragma once
// What every fuzz target shares: a reader that turns the fuzzer's bytes into
// choices, the failure report (a property that does not hold aborts, which
// both libFuzzer and the corpus replay treat as a crash), and the one scratch
// file per process that the file readers are pointed at.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace blv::testing {

// Reports a broken property with the offending values and aborts.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// Bytes shown as a C string literal, so a failure report can be pasted into a test.
[[nodiscard]] inline std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '"' && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  return out + "\"";
}

// Takes choices from the front of the fuzzer's input; once it is used up every
// choice is the smallest one, so any input is a complete run.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  [[nodiscard]] bool empty() const { return at_ == bytes_.size(); }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - at_; }

  [[nodiscard]] std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
  // A number from lo to hi, both included (hi - lo below 65536).
  [[nodiscard]] int number(int lo, int hi) {
    const auto span = static_cast<unsigned>(hi - lo) + 1U;
    unsigned value = byte();
    if (span > 256U) value = value << 8U | byte();
    return lo + static_cast<int>(value % span);
  }
  // A count from 0 to most.
  [[nodiscard]] std::size_t count(int most) { return static_cast<std::size_t>(number(0, most)); }
  [[nodiscard]] bool flag() { return (byte() & 1U) != 0; }
  // Up to count bytes as text.
  [[nodiscard]] std::string text(std::size_t count) {
    const std::size_t n = count < remaining() ? count : remaining();
    std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return out;
  }
  [[nodiscard]] std::string rest() { return text(remaining()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Reads of up to 9000 bytes at 40 offsets chosen from bytes (the input) give
// what text, the reading in order, holds there; read(offset, buffer) returns
// the bytes it put in buffer.
template <typename Read>
void check_random_reads(std::string_view bytes, const std::string& text, Read&& read) {
  std::uint32_t seed = 2166136261U;
  for (const char c : bytes) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619U;
  for (int k = 0; k < 40 && !text.empty(); ++k) {
    seed = seed * 1103515245U + 12345U;
    const std::size_t offset = (seed >> 8) % text.size();
    const std::size_t want = 1 + (seed >> 3) % 9000;
    std::string got(want, '\0');
    got.resize(read(static_cast<std::int64_t>(offset), std::span<char>(got)));
    check(got == text.substr(offset, want), "a read at " + std::to_string(offset) + " of " +
                                                std::to_string(want) +
                                                " differs from the reading in order");
  }
}

// The path of this process's scratch file (created on first use in a private
// directory under /tmp, removed at exit), rewritten with bytes on every call.
const std::string& write_scratch_file(std::string_view bytes);

}  // namespace blv::testing
