#pragma once
// Finding the directory entries that typed names stand for. The user types
// capitals and Linux names are mixed case, so every part of a name is looked
// up without regard to letter case. Names are Linux names: "syslog.1.gz",
// "a+b.log" and "c:d.log" are typed and found like any other. Shared by the
// directory search and the opening of file number 1.
//
// A directory that can be searched but not listed (mode 711, as log
// directories often are) hides the case of its entries: there a part is found
// only in the forms it likely has on the disk, as typed (in capitals) and in
// small letters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace blv::console::entries {

[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b);

// A name cut at its separators ('/', and '\' taken as '/').
struct NamePath {
  bool absolute = false;
  std::vector<std::string> directories;  // the parts before the last separator, empty ones dropped
  std::string name;                      // the part after the last separator
};
[[nodiscard]] NamePath split_name(std::string_view name);

struct Entry {
  std::string name;
  unsigned char type;  // d_type of the listing (DT_UNKNOWN when the file system gives none)
};
// The entries of a directory ("" is the current one) except . and .., in
// listing order: by upper-cased name in byte order, then by name. Empty when
// the directory cannot be read.
[[nodiscard]] std::vector<Entry> read_entries(const std::string& directory);

enum class Kind { kMissing, kRegular, kDirectory, kOther };
// What an entry is, following links, without opening it. error gets the errno
// of a failing lookup (0 when it succeeded).
[[nodiscard]] Kind kind_of(const std::string& path, int& error);
// The same for an entry of a listing, using its d_type where that is enough.
[[nodiscard]] Kind kind_of(const std::string& directory, const Entry& entry);

// Where the directory part of a name leads.
struct DirectoryLookup {
  std::string path;          // "" for the current directory, else ending in '/'
  std::size_t resolved = 0;  // how many of the directory parts were found
  int error = 0;             // errno when a part could not be looked up for a reason but absence
};
[[nodiscard]] DirectoryLookup find_directory(const NamePath& name);

// The entry of the directory that name stands for: a regular file of exactly
// that name, else the first regular file in listing order equal to it without
// regard to case, else one of its name in small letters (the listing may be
// refused), else any entry of one of these names; "" when there is none.
[[nodiscard]] std::string find_entry(const std::string& directory, std::string_view name);

// The one rule that Linux puts on the parts of a name and that a lookup would
// not report by itself: a part of more than 255 bytes, or one holding
// character 0 (the system would see the name end there), is "Bad file name".
// Every other character, the DOS ones such as + , : ; and two dots included,
// is an ordinary character of a Linux name. The directory parts are checked,
// and the last part too when with_name (a pattern's last part is no name).
void check_parts(const NamePath& name, bool with_name);

}  // namespace blv::console::entries
