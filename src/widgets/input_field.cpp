// The one-line editor of the prompts. The field's row and start column are
// taken once, from where the caller left the cursor; after every key the field
// is blanked and drawn again, both writes ending with a new line (on row 24
// that scrolls the text area, and the file-selection screen is built on it).

#include "widgets/input_field.hpp"

#include <string>

#include "console/ascii.hpp"
#include "console/console.hpp"

namespace blv::widgets {
namespace {

namespace con = blv::console;

namespace keys = con::keys;

constexpr char kMaskChar = '\xFE';

// Cursor shapes as start and stop lines of the character cell.
constexpr int kThinStart = 7;
constexpr int kBlockStart = 0;
constexpr int kShapeStop = 7;

void to_capitals(std::string& text) {
  text = console::ascii_upper(text);
}

class Field {
 public:
  Field(std::string& text, FieldParameters& p)
      : text_(text),
        min_length_(p.min_length),
        max_length_(p.max_length),
        allowed_(p.allowed),
        upper_case_(p.upper_case != 0),
        mask_(p.mask == 1),
        insert_mode_(p.insert_mode),
        show_cursor_(p.show_cursor),
        fill_(p.fill.empty() ? ' ' : p.fill.front()) {}

  void run() {
    start_column_ = con::cursor_column();
    start_row_ = con::cursor_row();
    edit_ = length() + 1;
    if (upper_case_) to_capitals(text_);
    if (show_cursor_ == 1) {
      place(start_column_, 1, insert_mode_ == 1 ? kThinStart : kBlockStart);
    } else {
      show_cursor_ = 0;
    }
    con::put_glyphs(image(), con::Ending::kNewLine);

    bool done = false;
    while (!done) {
      place(column(), visible());
      done = act(con::wait_key());
      redraw();
    }
  }

  // Moves the cursor to the final edit column, hidden and thin.
  void finish() { place(column(), 0, kThinStart); }

 private:
  [[nodiscard]] int length() const { return static_cast<int>(text_.size()); }
  [[nodiscard]] int column() const { return start_column_ + edit_ - 1; }
  [[nodiscard]] int visible() const { return show_cursor_ == 1 ? 1 : 0; }
  [[nodiscard]] bool moves_allowed() const { return show_cursor_ != 0 && !mask_; }
  [[nodiscard]] std::size_t edit_index() const { return static_cast<std::size_t>(edit_ - 1); }

  // A full text in a field that ends in column 80 puts the edit column in 81,
  // past the screen; the cursor is then shown in column 80.
  void place(int col, std::optional<int> shown = std::nullopt,
             std::optional<int> start_line = std::nullopt) const {
    const int on_screen = col > con::kColumns ? con::kColumns : col;
    con::move_cursor(start_row_, on_screen, shown, start_line,
                     start_line ? std::optional<int>(kShapeStop) : std::nullopt);
  }

  // Glyphs: the text may be a file name taken from a listing, not typed.
  [[nodiscard]] std::string image() const {
    std::string shown = mask_ ? std::string(text_.size(), kMaskChar) : text_;
    const int rest = max_length_ - length();
    if (rest > 0) shown.append(static_cast<std::size_t>(rest), fill_);
    return shown;
  }

  void redraw() {
    if (upper_case_) to_capitals(text_);
    place(start_column_);
    con::put_text(std::string(static_cast<std::size_t>(max_length_ > 0 ? max_length_ : 0), ' '),
                  con::Ending::kNewLine);
    place(start_column_, visible());
    con::put_glyphs(image(), con::Ending::kNewLine);
  }

  // Applies one key; true when the field is to end.
  bool act(con::Key key) {
    if (key == keys::kEsc) {
      text_.clear();
      edit_ = 1;
      return true;
    }
    if (key == keys::kInsert && show_cursor_ != 0) {
      const bool to_block = insert_mode_ == 1;
      place(column(), 1, to_block ? kBlockStart : kThinStart);
      insert_mode_ = to_block ? 0 : 1;
    } else if (key == keys::kLeft && moves_allowed() && edit_ != 1) {
      --edit_;
    } else if (key == keys::kRight && moves_allowed() && edit_ <= length()) {
      ++edit_;
    } else if (key == keys::kBackspace && edit_ != 1) {
      text_.erase(edit_index() - 1, 1);
      --edit_;
    } else if (key == keys::kDelete && !mask_ && edit_ <= length()) {
      text_.erase(edit_index(), 1);
    } else if (key == keys::kEnter) {
      return length() >= min_length_;
    } else if (key == keys::kHome && moves_allowed()) {
      edit_ = 1;
    } else if (key == keys::kEnd && moves_allowed()) {
      edit_ = length() + 1;
    } else if (!key.is_extended() && allowed_.find(key.character()) != std::string_view::npos) {
      type(key.character());
    }
    return false;
  }

  void type(char ch) {
    if (insert_mode_ != 0) {
      if (length() >= max_length_) return;
      text_.insert(edit_index(), 1, ch);
    } else {
      if (edit_ - 1 == max_length_) return;
      if (edit_ > length()) {
        text_.push_back(ch);
      } else {
        text_[edit_index()] = ch;
      }
    }
    ++edit_;
  }

  std::string& text_;
  const int min_length_;
  const int max_length_;
  const std::string_view allowed_;
  const bool upper_case_;
  const bool mask_;
  int& insert_mode_;
  int& show_cursor_;
  const char fill_;
  int start_row_ = 1;
  int start_column_ = 1;
  int edit_ = 1;  // 1 to length + 1: where the next typed character goes
};

}  // namespace

void input_field(std::string& text, FieldParameters& p) {
  Field field(text, p);
  field.run();
  const int pad = p.max_length - static_cast<int>(text.size());
  if (pad > 0 && p.justify == 2) text.insert(0, static_cast<std::size_t>(pad), ' ');
  if (pad > 0 && p.justify == 1) text.append(static_cast<std::size_t>(pad), ' ');
  field.finish();
}

}  // namespace blv::widgets
