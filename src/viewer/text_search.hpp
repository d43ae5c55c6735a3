#pragma once
// The search engine: finds the first indexed line, from a given line down,
// that contains a text, by scanning the file in large blocks with a fast
// substring search (and a fast ASCII case fold), and maps the hit back to its
// line through the index. The result is exactly that of testing the lines one
// by one: a line is its text without its line end and with character 0
// dropped, and the empty text is in every line that has a character.
// The search reports, never draws: the viewer decides what to show.

#include <cstdint>
#include <functional>
#include <string_view>

#include "viewer/byte_source.hpp"
#include "viewer/line_index.hpp"

namespace blv::viewer {

enum class SearchOutcome {
  kFound,     // line holds the first matching line
  kNotFound,  // no line from the start to the last indexed line matches
  kNoData,    // the file holds no data at an indexed line's position before any match
};

struct SearchResult {
  SearchOutcome outcome;
  std::int64_t line;  // the matching line when found
};

// text holds no CR, LF or character 0. fold_case: each line is upper-cased (a
// to z only) before the test; text is then already in capitals. progress(line)
// is called on the calling thread several times a second with the number of
// the line the scan has reached.
[[nodiscard]] SearchResult find_text(const ByteSource& source, const LineIndex& index,
                                     std::int64_t from_line, std::string_view text, bool fold_case,
                                     const std::function<void(std::int64_t line)>& progress);

}  // namespace blv::viewer
