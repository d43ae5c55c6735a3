// The gzip decoder: members read one after another with ISA-L's inflate on
// raw deflate data, their headers and trailers read here, and the decoder's
// state taken and given back for the access points.
//
// The member header is read with small reads of its own, so a member that
// starts anywhere (a second one after `cat a.gz b.gz`) costs nothing more.
// Bytes after a member that do not start another one are no part of the text
// (zeros that some writers pad with), as the gzip tools take them.

#include "viewer/gzip_stream.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

namespace blv::viewer::gz {

struct Inflater::State {
  inflate_state inflate{};
};

namespace {

constexpr std::uint8_t kMagic1 = 0x1f;
constexpr std::uint8_t kMagic2 = 0x8b;
constexpr std::uint8_t kDeflate = 8;
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
constexpr std::uint8_t kFlagsReserved = 0xe0;
constexpr std::size_t kFixedHeader = 10;
constexpr std::size_t kTrailer = 8;
constexpr std::size_t kProbeText = 64 * 1024;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::size_t read_bytes(const console::TextFile& file, std::int64_t offset, std::uint8_t* to,
                       std::size_t count) {
  return file.read_at(offset, std::span<char>(reinterpret_cast<char*>(to), count));
}

// The part of the state that is in use: everything before the window's
// buffer, and the window's valid bytes (the rest of that buffer is scratch).
std::size_t used_state_bytes(const inflate_state& state) {
  return offsetof(inflate_state, tmp_out_buffer) +
         static_cast<std::size_t>(std::max(state.tmp_out_valid, 0));
}

// The state's bytes as they are, then a 0: what a point holds until it is
// compressed.
std::vector<std::uint8_t> raw_state(const inflate_state& state) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&state);
  std::vector<std::uint8_t> out(bytes, bytes + used_state_bytes(state));
  out.push_back(0);
  return out;
}

void restore_state(const std::vector<std::uint8_t>& stored, inflate_state& state) {
  const std::size_t size = stored.size() - 1;
  if (stored.back() == 0) {
    std::memcpy(&state, stored.data(), size);
    return;
  }
  auto inflater = std::make_unique<inflate_state>();
  isal_inflate_init(inflater.get());
  inflater->next_in = const_cast<std::uint8_t*>(stored.data());
  inflater->avail_in = static_cast<std::uint32_t>(size);
  inflater->next_out = reinterpret_cast<std::uint8_t*>(&state);
  inflater->avail_out = static_cast<std::uint32_t>(sizeof(inflate_state));
  (void)isal_inflate_stateless(inflater.get());
}

}  // namespace

void compress_point(AccessPoint& point) {
  if (point.state.empty() || point.state.back() != 0) return;
  const std::size_t size = point.state.size() - 1;
  std::vector<std::uint8_t> out(size + size / 8 + 1024);
  std::vector<std::uint8_t> level_buffer(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream stream{};
  isal_deflate_stateless_init(&stream);
  stream.level = 1;
  stream.level_buf = level_buffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
  stream.next_in = point.state.data();
  stream.avail_in = static_cast<std::uint32_t>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<std::uint32_t>(out.size());
  // A state that does not compress into its bound stays as it is.
  if (isal_deflate_stateless(&stream) != COMP_OK) return;
  out.resize(stream.total_out);
  out.push_back(1);
  out.shrink_to_fit();
  point.state = std::move(out);
}

bool is_gzip(const console::TextFile& file) {
  std::array<std::uint8_t, 3> magic{};
  if (read_bytes(file, 0, magic.data(), magic.size()) < magic.size() || magic[0] != kMagic1 ||
      magic[1] != kMagic2 || magic[2] != kDeflate) {
    return false;
  }
  Inflater inflater(file, true, 16 * 1024);
  std::vector<char> text(kProbeText);
  (void)inflater.decode(text);
  // A header cut off before its end is not enough to go on.
  if (inflater.ended() == StreamEnd::kShort && inflater.input_used() == 0) return false;
  return inflater.ended() != StreamEnd::kDamaged;
}

Inflater::Inflater(const console::TextFile& file, bool verify, std::size_t input_size)
    : file_(file), verify_(verify), state_(std::make_unique<State>()), input_(input_size) {
  restart();
}

Inflater::~Inflater() = default;

void Inflater::restart() {
  isal_inflate_init(&state_->inflate);
  in_pos_ = 0;
  seen_ = 0;
  text_ = 0;
  member_text_ = 0;
  phase_ = Phase::kHeader;
  ended_ = StreamEnd::kNone;
}

void Inflater::resume(const AccessPoint& point) {
  inflate_state& state = state_->inflate;
  if (point.in_member) {
    restore_state(point.state, state);
    state.crc_flag = verify_ ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
    phase_ = Phase::kDeflate;
  } else {
    isal_inflate_init(&state);
    phase_ = Phase::kHeader;
  }
  state.next_in = nullptr;
  state.avail_in = 0;
  in_pos_ = point.input;
  seen_ = point.input;
  text_ = point.text;
  member_text_ = 0;
  ended_ = StreamEnd::kNone;
}

AccessPoint Inflater::access_point(bool compressed) const {
  AccessPoint point;
  point.text = text_;
  if (phase_ == Phase::kDeflate) {
    point.input = in_pos_ - state_->inflate.avail_in;
    point.state = raw_state(state_->inflate);
    if (compressed) compress_point(point);
  } else {
    // Between members: the next one's header is due, after the trailer when
    // that is still to come.
    point.input = in_pos_ + (phase_ == Phase::kTrailer ? static_cast<std::int64_t>(kTrailer) : 0);
    point.in_member = false;
  }
  return point;
}

std::size_t Inflater::memory_bytes() const {
  return sizeof(*this) + sizeof(State) + input_.capacity();
}

bool Inflater::refill() {
  const std::size_t got = read_bytes(file_, in_pos_, input_.data(), input_.size());
  if (got == 0) return false;
  inflate_state& state = state_->inflate;
  state.next_in = input_.data();
  state.avail_in = static_cast<std::uint32_t>(got);
  in_pos_ += static_cast<std::int64_t>(got);
  return true;
}

std::int64_t Inflater::deflate_end() const {
  const inflate_state& state = state_->inflate;
  return in_pos_ - state.avail_in - std::max<std::int64_t>(state.tmp_in_size, 0) -
         state.read_in_length / 8;
}

bool Inflater::start_member() {
  std::array<std::uint8_t, kFixedHeader> head{};
  const std::size_t got = read_bytes(file_, in_pos_, head.data(), head.size());
  seen_ = in_pos_ + static_cast<std::int64_t>(got);
  if (got == 0) {
    ended_ = StreamEnd::kComplete;
    return false;
  }
  if (head[0] != kMagic1 || (got >= 2 && head[1] != kMagic2)) {
    // No member starts here: what follows is no part of the text.
    phase_ = Phase::kOver;
    ended_ = in_pos_ == 0 ? StreamEnd::kDamaged : StreamEnd::kComplete;
    return false;
  }
  if (got < head.size()) {
    ended_ = StreamEnd::kShort;
    return false;
  }
  if (head[2] != kDeflate || (head[3] & kFlagsReserved) != 0) {
    phase_ = Phase::kOver;
    ended_ = StreamEnd::kDamaged;
    return false;
  }
  const std::uint8_t flags = head[3];
  std::int64_t at = in_pos_ + static_cast<std::int64_t>(kFixedHeader);
  if ((flags & kFlagExtra) != 0) {
    std::array<std::uint8_t, 2> size{};
    const std::size_t n = read_bytes(file_, at, size.data(), size.size());
    seen_ = at + static_cast<std::int64_t>(n);
    if (n < size.size()) {
      ended_ = StreamEnd::kShort;
      return false;
    }
    at += 2 + (size[0] | size[1] << 8);
  }
  // The name and the comment end at a zero byte.
  for (const std::uint8_t field : {kFlagName, kFlagComment}) {
    if ((flags & field) == 0) continue;
    std::array<std::uint8_t, 256> chunk{};
    for (;;) {
      const std::size_t n = read_bytes(file_, at, chunk.data(), chunk.size());
      seen_ = at + static_cast<std::int64_t>(n);
      if (n == 0) {
        ended_ = StreamEnd::kShort;
        return false;
      }
      const auto* zero = std::find(chunk.data(), chunk.data() + n, std::uint8_t{0});
      at += zero - chunk.data();
      if (zero != chunk.data() + n) {
        ++at;
        break;
      }
    }
  }
  if ((flags & kFlagHeaderCrc) != 0) at += 2;
  inflate_state& state = state_->inflate;
  isal_inflate_init(&state);
  state.crc_flag = verify_ ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
  in_pos_ = at;
  member_text_ = 0;
  phase_ = Phase::kDeflate;
  return true;
}

bool Inflater::end_member() {
  std::array<std::uint8_t, kTrailer> trailer{};
  const std::size_t got = read_bytes(file_, in_pos_, trailer.data(), trailer.size());
  seen_ = in_pos_ + static_cast<std::int64_t>(got);
  if (got < trailer.size()) {
    ended_ = StreamEnd::kShort;
    return false;
  }
  if (verify_ && (le32(trailer.data()) != state_->inflate.crc ||
                  le32(trailer.data() + 4) != static_cast<std::uint32_t>(member_text_))) {
    phase_ = Phase::kOver;
    ended_ = StreamEnd::kDamaged;
    return false;
  }
  in_pos_ += static_cast<std::int64_t>(kTrailer);
  phase_ = Phase::kHeader;
  return true;
}

std::size_t Inflater::decode(std::span<char> out) {
  if (ended_ == StreamEnd::kDamaged) return 0;
  ended_ = StreamEnd::kNone;
  inflate_state& state = state_->inflate;
  std::size_t done = 0;
  while (done < out.size()) {
    switch (phase_) {
      case Phase::kOver:
        ended_ = StreamEnd::kComplete;
        return done;
      case Phase::kHeader:
        if (!start_member()) return done;
        continue;
      case Phase::kTrailer:
        if (!end_member()) return done;
        continue;
      case Phase::kDeflate:
        break;
    }
    if (state.avail_in == 0 && !refill()) {
      ended_ = StreamEnd::kShort;
      return done;
    }
    auto* const to = reinterpret_cast<std::uint8_t*>(out.data() + done);
    const std::uint32_t given = state.avail_in;
    state.next_out = to;
    state.avail_out = static_cast<std::uint32_t>(
        std::min<std::size_t>(out.size() - done, std::numeric_limits<std::uint32_t>::max()));
    const int result = isal_inflate(&state);
    const auto produced = static_cast<std::size_t>(state.next_out - to);
    done += produced;
    text_ += static_cast<std::int64_t>(produced);
    member_text_ += static_cast<std::int64_t>(produced);
    // A call that neither takes input nor gives text would never end.
    const bool stuck = produced == 0 && state.avail_in == given && given > 0 &&
                       state.block_state != ISAL_BLOCK_FINISH;
    if (result != ISAL_DECOMP_OK || stuck) {
      phase_ = Phase::kOver;
      ended_ = StreamEnd::kDamaged;
      return done;
    }
    if (state.block_state == ISAL_BLOCK_FINISH) {
      in_pos_ = deflate_end();
      state.avail_in = 0;
      state.next_in = nullptr;
      phase_ = Phase::kTrailer;
    }
  }
  return done;
}

}  // namespace blv::viewer::gz
