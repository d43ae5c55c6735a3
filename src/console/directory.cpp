// The directory search of the file-selection screen: wildcard matching, the
// listing of the plain files a pattern matches, and the one search that
// first_match starts and next_match hands out. The search state is console
// state, like the open file.

#include "console/directory.hpp"

#include <cstddef>
#include <optional>

#include "console/ascii.hpp"
#include "console/entries.hpp"
#include "console/error.hpp"

namespace blv::console {
namespace {

struct Search {
  std::vector<std::string> matches;
  std::size_t next = 0;
};

std::optional<Search>& search() {
  static std::optional<Search> state;
  return state;
}

// '*' any run, '?' exactly one; both texts already upper-cased. Greedy with
// one backtracking point, which is enough for '*' and keeps it linear-ish.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_n = 0;
  while (n < name.size()) {
    // The pattern's '*' is a wildcard even where the name holds a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool name_matches(std::string_view pattern, std::string_view name) {
  const std::string upper_pattern = ascii_upper(pattern.empty() ? "*.*" : pattern);
  const std::string upper_name = ascii_upper(name);
  if (wildcard_match(upper_pattern, upper_name)) return true;
  // "LOG*.*" also names LOGFILE: a trailing ".*" asks for any extension or none.
  const std::string_view pattern_view = upper_pattern;
  return pattern_view.ends_with(".*") && upper_name.find('.') == std::string::npos &&
         wildcard_match(pattern_view.substr(0, pattern_view.size() - 2), upper_name);
}

bool has_wildcards(std::string_view name) {
  return entries::split_name(name).name.find_first_of("*?") != std::string::npos;
}

bool names_file(std::string_view name) {
  const entries::NamePath path = entries::split_name(name);
  if (path.name.empty()) return false;
  const entries::DirectoryLookup directory = entries::find_directory(path);
  if (directory.resolved < path.directories.size()) return false;
  const std::string entry = entries::find_entry(directory.path, path.name);
  int error = 0;
  return !entry.empty() &&
         entries::kind_of(directory.path + entry, error) == entries::Kind::kRegular;
}

std::vector<std::string> list_matches(std::string_view pattern) {
  const entries::NamePath path = entries::split_name(pattern);
  // The name part is a pattern, not a name: an over-long one matches nothing.
  entries::check_parts(path, false);
  const entries::DirectoryLookup directory = entries::find_directory(path);
  std::vector<std::string> result;
  if (directory.resolved < path.directories.size()) return result;
  for (const entries::Entry& entry : entries::read_entries(directory.path)) {
    if (entry.name.starts_with('.') || !name_matches(path.name, entry.name)) continue;
    if (entries::kind_of(directory.path, entry) != entries::Kind::kRegular) continue;
    std::string upper = ascii_upper(entry.name);
    // Names that differ only in case stand for one entry once upper-cased.
    if (!result.empty() && result.back() == upper) continue;
    result.push_back(std::move(upper));
  }
  return result;
}

std::string first_match(std::string_view pattern) {
  search().reset();
  Search found{list_matches(pattern), 0};
  if (found.matches.empty()) return {};
  search() = std::move(found);
  return next_match();
}

std::string next_match() {
  std::optional<Search>& state = search();
  if (!state) error_stop(message::kIllegalFunctionCall);
  if (state->next == state->matches.size()) {
    state.reset();
    return {};
  }
  return state->matches[state->next++];
}

}  // namespace blv::console
