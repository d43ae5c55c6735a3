// Looking up typed names in the directories they name: splitting, listing in
// the program's order, and the length rule of Linux names. Entries are
// inspected with stat only: a FIFO, socket or device is never opened here.

#include "console/entries.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "console/ascii.hpp"
#include "console/error.hpp"

namespace blv::console::entries {
namespace {

// NAME_MAX of every Linux file system the program meets.
constexpr std::size_t kLongestPart = 255;

bool is_dot_part(std::string_view part) {
  return part == "." || part == "..";
}

// The path of an entry for the system calls; "" is the current directory.
std::string join(const std::string& directory, std::string_view name) {
  // No separator is added here, so directory must be empty or already end in '/': "logs/" and
  // "a.txt" give "logs/a.txt", while "" and "a.txt" give a name relative to the current directory.
  return directory + std::string(name);
}

// The system calls refuse an empty path, so the "" that stands for the current directory has to
// become "." first.
std::string directory_or_current(const std::string& directory) {
  return directory.empty() ? std::string(".") : directory;
}

// Lets unique_ptr close the listing on every way out of read_entries; it does not call the deleter
// for a null pointer, so a refused opendir needs no special case.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes its length from a alone and would read
  // past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_upper(x) == ascii_upper(y);
         });
}

NamePath split_name(std::string_view name) {
  NamePath result;
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  // Has to be noted separately, because the loop below drops the empty part before a leading '/'.
  result.absolute = !text.empty() && text.front() == '/';
  std::size_t start = 0;
  for (std::size_t slash = text.find('/'); slash != std::string::npos;
       slash = text.find('/', start)) {
    // "/var//log/a.txt" gives the directories var and log and the name a.txt; with a separator at
    // the end, the name stays empty.
    if (slash > start) result.directories.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  result.name = text.substr(start);
  return result;
}

std::vector<Entry> read_entries(const std::string& directory) {
  std::vector<Entry> entries;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(directory_or_current(directory).c_str()));
  if (!dir) return entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (is_dot_part(name)) continue;
    // The name is copied because the next readdir may overwrite the entry it points into.
    entries.push_back({std::string(name), entry->d_type});
  }
  // Sorting on the upper-cased names once, not in every comparison.
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries.size());
  // std::move is only a cast here: the entry is moved when the pair is built, after ascii_upper
  // has read its name.
  for (Entry& entry : entries) keyed.emplace_back(ascii_upper(entry.name), std::move(entry));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Names equal but for case end up side by side, which list_matches relies on to drop repeats.
    // The name itself breaks the tie, so "LOG" comes before "log" whatever order the file system
    // gave.
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
  return entries;
}

Kind kind_of(const std::string& path, int& error) {
  struct stat status {};
  if (::stat(directory_or_current(path).c_str(), &status) != 0) {
    error = errno;
    // Covers every failing stat, not just absence; callers that care must look at error.
    return Kind::kMissing;
  }
  error = 0;
  if (S_ISREG(status.st_mode)) return Kind::kRegular;
  if (S_ISDIR(status.st_mode)) return Kind::kDirectory;
  return Kind::kOther;
}

Kind kind_of(const std::string& directory, const Entry& entry) {
  switch (entry.type) {
    case DT_REG:
      return Kind::kRegular;
    case DT_DIR:
      return Kind::kDirectory;
    case DT_LNK:
    // The listing does not say what a link leads to, so these two need a stat. A link that leads
    // nowhere comes back as kMissing.
    case DT_UNKNOWN: {
      int error = 0;
      return kind_of(join(directory, entry.name), error);
    }
    default:
      return Kind::kOther;
  }
}

DirectoryLookup find_directory(const NamePath& name) {
  DirectoryLookup lookup;
  if (name.absolute) lookup.path = "/";
  for (const std::string& part : name.directories) {
    std::string found;
    int error = 0;
    if (is_dot_part(part) || kind_of(join(lookup.path, part), error) == Kind::kDirectory) {
      // An error of 0 in the next test means that the exact name exists but is no directory, so
      // one spelled in another case is still looked for.
      found = part;
    } else if (error == 0 || error == ENOENT) {
      for (const Entry& entry : read_entries(lookup.path)) {
        if (equal_ignoring_case(entry.name, part) &&
            kind_of(lookup.path, entry) == Kind::kDirectory) {
          found = entry.name;
          break;
        }
      }
      const std::string small = ascii_lower(part);
      if (found.empty() && kind_of(join(lookup.path, small), error) == Kind::kDirectory) {
        found = small;
      }
    } else if (error != ENOTDIR) {
      lookup.error = error;
    }
    // Stopping at the first part not found leaves resolved below the number of parts, which is how
    // callers see the failure; path then holds just the parts before it.
    if (found.empty()) return lookup;
    lookup.path += found + "/";
    ++lookup.resolved;
  }
  return lookup;
}

std::string find_entry(const std::string& directory, std::string_view name) {
  if (name.empty()) return {};
  int error = 0;
  const Kind exact = kind_of(join(directory, name), error);
  if (exact == Kind::kRegular) return std::string(name);
  // Keeps the first entry that exists but is no regular file, as a last resort. With a directory
  // LOG and a file log, typing LOG passes over the directory and returns "log".
  std::string other = exact == Kind::kMissing ? std::string() : std::string(name);
  for (const Entry& entry : read_entries(directory)) {
    if (!equal_ignoring_case(entry.name, name)) continue;
    if (kind_of(directory, entry) == Kind::kRegular) return entry.name;
    if (other.empty()) other = entry.name;
  }
  const std::string small = ascii_lower(name);
  const Kind small_kind = kind_of(join(directory, small), error);
  if (small_kind == Kind::kRegular) return small;
  if (other.empty() && small_kind != Kind::kMissing) other = small;
  return other;
}

void check_parts(const NamePath& name, bool with_name) {
  const auto refused = [](std::string_view part) {
    return part.size() > kLongestPart || part.find('\0') != std::string_view::npos;
  };
  if (std::any_of(name.directories.begin(), name.directories.end(), refused) ||
      (with_name && refused(name.name))) {
    // The call site is taken here, so the report names module ENTRIES whichever caller passed the
    // name.
    error_stop(message::kBadFileName);
  }
}

}  // namespace blv::console::entries
