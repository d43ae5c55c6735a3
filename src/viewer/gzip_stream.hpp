#pragma once
// The decoding of a gzip file: one member or several, one after another,
// read from the compressed file at any offset, and access points from which a
// decoding resumes later at a known place in the text.
//
// The inflate is ISA-L's, the fastest single-thread inflate that Debian
// ships. Its whole state is a plain structure that holds the Huffman tables
// of the block in progress and the 32 KiB window before it; an access point
// is that state, taken between two calls, with the part it uses compressed
// (about 13 KiB a point on a log), so a point may fall anywhere in a block.
//
// Offsets in the text and in the compressed file are 0-based, 64-bit.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "console/text_file.hpp"

namespace blv::viewer::gz {

// Why a decode gave fewer bytes than asked.
enum class StreamEnd {
  kNone,      // it did not: the buffer is full
  kComplete,  // the last member ended where the file ends (or where bytes that are no member begin)
  kShort,     // the file ends within a member: cut off, or still being written
  kDamaged,   // the data does not decode, or a member's check does not match its text
};

// Where a decoding can resume: its text offset and the decoder's state there.
struct AccessPoint {
  std::int64_t text = 0;
  std::int64_t input = 0;  // the next byte of the file that the state has not taken in
  bool in_member = true;   // false: a member header is due at input
  // The decoder's state and a last byte: 1 when compressed, 0 when not (yet);
  // empty between members.
  std::vector<std::uint8_t> state;
};

// Compresses a point's state where it is not yet (about 54 KiB to 13 on a log).
void compress_point(AccessPoint& point);

// True when the file starts as a gzip member and its first 64 KiB of text (or
// all of it, when there is less) decode without an error: a file that only
// begins with the magic bytes is no gzip file.
[[nodiscard]] bool is_gzip(const console::TextFile& file);

class Inflater {
 public:
  // verify: each member's check (CRC-32 and length) is tested at its end, as
  // the first pass does; a read that resumes at a point skips it.
  Inflater(const console::TextFile& file, bool verify, std::size_t input_size = 128 * 1024);
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater();

  // At the start of the file.
  void restart();
  // At a point this file's decoding recorded.
  void resume(const AccessPoint& point);

  // Decodes text into out, as much as fits; fewer bytes only at an end, which
  // ended() then tells. After kComplete or kShort a later call tries again,
  // since the file may have grown; kDamaged is for good.
  [[nodiscard]] std::size_t decode(std::span<char> out);
  [[nodiscard]] StreamEnd ended() const { return ended_; }
  // True when nothing the file holds or may come to hold adds to the text:
  // the data is damaged, or bytes that are no member follow the last one.
  [[nodiscard]] bool over() const { return phase_ == Phase::kOver; }
  // The text offset of the next byte decode gives.
  [[nodiscard]] std::int64_t text_offset() const { return text_; }
  // The bytes of the file taken in so far: the loading box's share.
  [[nodiscard]] std::int64_t input_used() const { return in_pos_; }
  // How far into the file the decoder has looked, a header or a trailer it
  // could not read whole included: a file no longer than this holds nothing
  // more to decode now.
  [[nodiscard]] std::int64_t input_seen() const { return std::max(in_pos_, seen_); }
  // True when access_point() can be taken: not after the data has ended for good.
  [[nodiscard]] bool at_point() const { return phase_ != Phase::kOver; }
  // A point at text_offset(), between two calls; its state left
  // uncompressed when compressed is false (compress_point does it later).
  [[nodiscard]] AccessPoint access_point(bool compressed = true) const;
  // Memory the decoder holds, for the benchmarks.
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  enum class Phase { kHeader, kDeflate, kTrailer, kOver };
  // Reads the member header at in_pos_; false when decoding stops there.
  bool start_member();
  // Tests the member's trailer at in_pos_; false when decoding stops there.
  bool end_member();
  // The file offset just past the deflate data that the state has used.
  [[nodiscard]] std::int64_t deflate_end() const;
  // More input from in_pos_; false when the file has none now.
  bool refill();

  struct State;
  const console::TextFile& file_;
  bool verify_;
  std::unique_ptr<State> state_;
  std::vector<std::uint8_t> input_;
  std::int64_t in_pos_ = 0;  // the next byte of the file not given to the decoder
  std::int64_t seen_ = 0;    // the end of the header or trailer bytes read last
  std::int64_t text_ = 0;
  std::int64_t member_text_ = 0;  // text of the member in progress, for its check
  Phase phase_ = Phase::kHeader;
  StreamEnd ended_ = StreamEnd::kNone;
};

}  // namespace blv::viewer::gz
