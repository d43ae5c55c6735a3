#pragma once
// What the viewer keeps while one file is viewed: the text it shows, its line
// index, the place on the screen and the last search. One ViewState lives
// exactly as long as the viewing of one file, so every file starts afresh.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "console/key.hpp"
#include "console/units.hpp"
#include "viewer/byte_source.hpp"
#include "viewer/line_cursor.hpp"
#include "viewer/line_index.hpp"
#include "viewer/view_options.hpp"

namespace blv::viewer {

struct ViewState {
  ViewState(std::unique_ptr<const ByteSource> text, LineIndex line_index,
            const ViewOptions& view_options = {})
      : source(std::move(text)), index(std::move(line_index)), options(view_options) {}

  // The text of the open file, which outlives the state.
  std::unique_ptr<const ByteSource> source;
  LineIndex index;
  ViewOptions options;              // as the command line chose
  std::int64_t top_line = 1;        // the file line on row 1; kept in 1..max(line_count, 1)
  console::ColumnCount column = 1;  // the cell of each line shown in screen column 1; 1..80
  std::string search_text;          // the last search text (in capitals after a search that folds)
  console::Key case_answer;         // the key of the last case question, upper-cased
  bool finished = false;            // set by Esc
  bool damage_told = false;         // the text's damaged or cut-off data has been told
  // Runs of zeros the rows have read past: a cache of the file's bytes, so
  // drawing may fill it even where the state is otherwise only read.
  mutable ZeroRuns zero_runs;
};

}  // namespace blv::viewer
