// Fuzzes the directory patterns. name_matches must agree with a small
// reference matcher (letters compared without regard to case, "*" any run,
// "?" exactly one character, a trailing ".*" also matching a name without a
// dot, the empty pattern meaning "*.*"); the check of a typed name's parts
// must accept every name that Linux takes, whatever characters and dots it
// holds, and refuse the others with "Bad file name".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/directory.hpp"
#include "console/entries.hpp"
#include "console/error.hpp"
#include "fuzz_support.hpp"

namespace {

namespace t = blv::testing;
namespace con = blv::console;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Plain glob matching by a table of (pattern prefix, name prefix) results.
bool glob(std::string_view pattern, std::string_view name) {
  const std::size_t width = name.size() + 1;
  std::string match((pattern.size() + 1) * width, '\0');
  auto at = [&](std::size_t p, std::size_t n) -> char& { return match[p * width + n]; };
  at(0, 0) = 1;
  for (std::size_t p = 1; p <= pattern.size(); ++p) {
    const char pc = pattern[p - 1];
    for (std::size_t n = 0; n <= name.size(); ++n) {
      if (pc == '*') {
        at(p, n) = static_cast<char>(at(p - 1, n) || (n > 0 && at(p, n - 1)));
      } else if (n > 0) {
        at(p, n) =
            static_cast<char>(at(p - 1, n - 1) && (pc == '?' || upper(pc) == upper(name[n - 1])));
      }
    }
  }
  return at(pattern.size(), name.size()) != 0;
}

bool reference_matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) pattern = "*.*";
  if (glob(pattern, name)) return true;
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         glob(pattern.substr(0, pattern.size() - 2), name);
}

// Does Linux refuse the name: a part ('/' and '\\' separate parts) of more
// than 255 bytes, or a character 0?
bool breaks_rules(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (end - start > 255) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  t::FuzzInput input(data, size);
  const std::string pattern = input.text(input.byte() % 48);
  // Sometimes past the 255 bytes that a part of a Linux name may hold.
  const std::string name = input.text(input.byte() % 2 == 0 ? 64 : 300);

  const bool got = con::name_matches(pattern, name);
  if (got != reference_matches(pattern, name)) {
    t::fail("name_matches(" + t::escaped(pattern) + ", " + t::escaped(name) + ") is " +
            (got ? "true" : "false"));
  }

  for (const std::string& candidate : {pattern, name}) {
    bool refused = false;
    try {
      con::entries::check_parts(con::entries::split_name(candidate), true);
    } catch (const con::ErrorStop& stop) {
      const std::string_view message = stop.what();
      t::check(message == con::message::kBadFileName,
               "check_parts(" + t::escaped(candidate) + ") stopped with " + std::string(message));
      refused = true;
    }
    if (refused != breaks_rules(candidate)) {
      t::fail("check_parts(" + t::escaped(candidate) + ") " + (refused ? "refused" : "accepted") +
              " it");
    }
  }
  return 0;
}
