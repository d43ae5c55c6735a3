// The UTF-8 reading: the well-formed byte sequences (the shortest form of a
// scalar value, no surrogates, nothing above U+10FFFF), the width table, and
// the joining of marks to the character before them.

#include "console/utf8.hpp"

#include <algorithm>
#include <optional>

#include "console/glyphs.hpp"

namespace blv::console {
namespace {

enum class WidthKind : std::uint8_t { kWide, kMark, kFormat };

struct WidthRange {
  char32_t first;
  char32_t last;
  WidthKind kind;
};

#include "console/unicode_width.inc"

[[nodiscard]] std::optional<WidthKind> kind_of(char32_t c) {
  if (c < kWidthRanges.front().first) return std::nullopt;
  const auto* after = std::upper_bound(kWidthRanges.begin(), kWidthRanges.end(), c,
                                       [](char32_t v, const WidthRange& r) { return v < r.first; });
  const WidthRange& range = *(after - 1);
  if (c > range.last) return std::nullopt;
  return range.kind;
}

[[nodiscard]] bool continuation(unsigned char b) {
  return b >= 0x80 && b <= 0xBF;
}

// A well-formed sequence at the start of text: its scalar value and length.
struct Decoded {
  char32_t value;
  std::size_t size;
};

[[nodiscard]] std::optional<Decoded> decode(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = at(0);
  std::size_t size = 0;
  unsigned char low = 0x80;   // the bounds of the second byte, which rule out
  unsigned char high = 0xBF;  // overlong forms, surrogates and values past U+10FFFF
  char32_t value = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    size = 2;
    value = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    size = 3;
    value = first & 0x0Fu;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    size = 4;
    value = first & 0x07u;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() < size || at(1) < low || at(1) > high) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    if (!continuation(at(i))) return std::nullopt;
    value = (value << 6) | (at(i) & 0x3Fu);
  }
  return Decoded{value, size};
}

// A Unicode character of the text, or nullopt for a byte that is its own cell.
[[nodiscard]] std::optional<Decoded> unicode_at(std::string_view text) {
  const auto d = decode(text);
  if (!d || d->value <= 0x9F) return std::nullopt;
  return d;
}

[[nodiscard]] std::uint8_t look_alike(char32_t c) {
  return unicode_to_cp437(c).value_or('?');
}

}  // namespace

int character_width(char32_t c) {
  const auto kind = kind_of(c);
  if (!kind) return 1;
  return *kind == WidthKind::kWide ? 2 : 0;
}

bool drawn_joined(char32_t c) {
  return kind_of(c) == WidthKind::kMark;
}

TextCharacter next_character(std::string_view text, Reading reading) {
  TextCharacter out;
  const auto first = static_cast<unsigned char>(text.front());
  out.ch = first;
  if (reading == Reading::kCp437) return out;

  std::size_t used = 1;
  std::size_t marks = 0;
  if (const auto d = unicode_at(text)) {
    used = d->size;
    const int width = character_width(d->value);
    out.unicode[0] = d->value;
    if (width == 0) {
      // Nothing before it to join: the mark stands on a blank.
      out.unicode[0] = U' ';
      out.unicode[1] = d->value;
      marks = 1;
    }
    out.ch = width == 2 ? '?' : look_alike(out.unicode[0]);
    out.cells = width == 2 ? 2 : 1;
  } else if (first < 0x20 || first >= 0x7F) {
    return out;  // control characters and stray bytes join nothing
  }
  // The marks and zero-width characters that follow join this character.
  for (std::size_t joined = marks; used < text.size() && joined < kMostJoined; ++joined) {
    const auto d = unicode_at(text.substr(used));
    if (!d || character_width(d->value) != 0) break;
    if (out.unicode[0] == 0) out.unicode[0] = first;
    if (marks < kMostMarks) out.unicode[1 + marks++] = d->value;
    used += d->size;
  }
  out.size = static_cast<std::int64_t>(used);
  return out;
}

ColumnCount text_cells(std::string_view text, Reading reading) {
  if (reading == Reading::kCp437) return static_cast<std::int64_t>(text.size());
  ColumnCount cells = 0;
  while (!text.empty()) {
    const TextCharacter c = next_character(text, reading);
    cells += c.cells;
    text.remove_prefix(static_cast<std::size_t>(c.size.value()));
  }
  return cells;
}

std::string_view first_cells(std::string_view text, ColumnCount cells, Reading reading) {
  ColumnCount taken = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const TextCharacter c = next_character(text.substr(at), reading);
    if (taken + c.cells > cells) break;
    taken += c.cells;
    at += static_cast<std::size_t>(c.size.value());
  }
  return text.substr(0, at);
}

std::string_view last_cells(std::string_view text, ColumnCount cells, Reading reading) {
  ColumnCount left = text_cells(text, reading);
  std::size_t at = 0;
  while (left > cells) {
    const TextCharacter c = next_character(text.substr(at), reading);
    left -= c.cells;
    at += static_cast<std::size_t>(c.size.value());
  }
  return text.substr(at);
}

}  // namespace blv::console
