#pragma once
// Directory search with wildcards over plain files. A pattern may hold a
// directory part ('/' separates directories, '\' is taken as '/'); the name
// part is matched without regard to letter case on the whole name: '*' any
// run of characters, '?' exactly one, and a trailing ".*" also matches a name
// without a dot. Only regular files (a link to one counts) whose names do not
// begin with a dot are returned, sorted by their upper-cased names in byte
// order, each returned upper-cased (a to z only).

#include <string>
#include <string_view>
#include <vector>

namespace blv::console {

// Does the name part of a pattern match a directory entry's name?
[[nodiscard]] bool name_matches(std::string_view pattern, std::string_view name);

// Does the last part of name hold a wildcard ('*' or '?')?
[[nodiscard]] bool has_wildcards(std::string_view name);
// Is name, taken as it stands and not as a pattern, the name of a regular file
// (the entry that open_text would open)? False for a name that ends in a
// separator: that names a directory.
[[nodiscard]] bool names_file(std::string_view name);

// The entries of the directory that the pattern names (the current one when it
// names none) which the pattern matches, in listing order, upper-cased. A
// pattern that ends in a separator matches every file of its directory; a
// directory part that is not there holds no files.
[[nodiscard]] std::vector<std::string> list_matches(std::string_view pattern);

// Starts a new search and returns its first match, or "" when none matches.
[[nodiscard]] std::string first_match(std::string_view pattern);
// The next match of the search, or "" when there are no more, which ends the
// search. With no search going: "Illegal function call".
[[nodiscard]] std::string next_match();

}  // namespace blv::console
