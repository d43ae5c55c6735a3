#pragma once
// Code page 437: every cell code 0 to 255 is a glyph. The table maps each code
// to its Unicode character, and to a plain ASCII stand-in for terminals whose
// locale is not UTF-8. Character 0 and 32 are blanks, 255 is U+00A0.

#include <cstdint>
#include <optional>
#include <string>

namespace blv::console {

[[nodiscard]] char32_t cp437_to_unicode(std::uint8_t code);
// '+' for corners, '=' for double edges, '|' for sides, '#' for shades and
// blocks, the character itself for printable ASCII, '?' for the rest.
[[nodiscard]] char cp437_to_ascii(std::uint8_t code);
// The UTF-8 bytes of the glyph of code.
[[nodiscard]] std::string cp437_to_utf8(std::uint8_t code);
// The code whose glyph is c (the lowest, for the blank), if code page 437 has it.
[[nodiscard]] std::optional<std::uint8_t> unicode_to_cp437(char32_t c);
// The UTF-8 bytes of a Unicode scalar value.
[[nodiscard]] std::string unicode_to_utf8(char32_t c);

}  // namespace blv::console
