// The error stop's exception: the message and the call site, and the two
// texts made from the call site that the report shows (the module name and
// the address), so that a user's report points at one place in the source.

#include "console/error.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/ascii.hpp"

namespace blv::console {
namespace {

constexpr std::size_t kModuleWidth = 8;

// The file name without its directories.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a: small, and the same on every build of the same source.
std::uint32_t hash_of(std::string_view text, std::uint32_t hash = 2166136261u) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

ErrorStop::ErrorStop(std::string_view message, CallSite where)
    : std::runtime_error(std::string(message)), where_(where) {}

std::string ErrorStop::module_name() const {
  std::string_view stem = base_name(where_.file_name());
  if (const std::size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem = stem.substr(0, dot);
  }
  std::string name = ascii_upper(stem.substr(0, kModuleWidth));
  name.resize(kModuleWidth, ' ');
  return name;
}

std::string ErrorStop::address() const {
  // The base name, not the whole path, so that the address does not depend on
  // where the source tree was built.
  const std::uint32_t hash =
      hash_of(std::to_string(where_.line()), hash_of(":", hash_of(base_name(where_.file_name()))));
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFFu));
  return text.data();
}

std::string ErrorStop::report() const {
  return "\n" + std::string(what()) + " in module " + module_name() + " at address " + address() +
         "\n";
}

void error_stop(std::string_view message, CallSite where) {
  throw ErrorStop(message, where);
}

}  // namespace blv::console
