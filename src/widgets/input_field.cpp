// The one-line editor of the prompts. The field's row and start column are
// taken once, from where the caller left the cursor; after every key the field
// is blanked and drawn again, both writes ending with a new line (on row 24
// that scrolls the text area, and the file-selection screen is built on it).

#include "widgets/input_field.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/ascii.hpp"
#include "console/console.hpp"
#include "console/glyphs.hpp"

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
        fill_(p.fill.empty() ? ' ' : p.fill.front()),
        reading_(p.reading) {}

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
    con::put_glyphs(image(), con::Ending::kNewLine, reading_);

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
  // The text is edited by characters: a byte each read as code page 437, a
  // character with its marks read as UTF-8. Widths are cells.
  [[nodiscard]] std::vector<std::size_t> starts() const {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text_.size();) {
      at.push_back(i);
      i += static_cast<std::size_t>(con::next_character(text_.substr(i), reading_).size.value());
    }
    at.push_back(text_.size());
    return at;
  }
  [[nodiscard]] int length() const { return static_cast<int>(starts().size()) - 1; }
  [[nodiscard]] int cells(std::string_view text) const {
    return static_cast<int>(con::text_cells(text, reading_).value());
  }
  // The byte offset of character i (0-based; the length for the place behind the last).
  [[nodiscard]] std::size_t offset(int i) const { return starts()[static_cast<std::size_t>(i)]; }
  [[nodiscard]] int column() const {
    const int before =
        mask_ ? edit_ - 1 : cells(std::string_view(text_).substr(0, offset(edit_ - 1)));
    return start_column_ + before;
  }
  [[nodiscard]] int visible() const { return show_cursor_ == 1 ? 1 : 0; }
  [[nodiscard]] bool moves_allowed() const { return show_cursor_ != 0 && !mask_; }
  void erase_character(int i) {
    const std::size_t from = offset(i);
    text_.erase(from, offset(i + 1) - from);
  }
  // What a key types, "" for none: a character of allowed, or read as UTF-8
  // a printed character beyond ASCII, of any script (a lone mark is none).
  [[nodiscard]] std::string typed_text(con::Key key) const {
    if (key.unicode() != 0) {
      if (reading_ != con::Reading::kUtf8) return "";
      const std::string text = con::unicode_to_utf8(key.unicode());
      const con::TextCharacter c = con::next_character(text, reading_);
      const bool printed = std::cmp_equal(c.size.value(), text.size()) && c.unicode[0] >= 0x80;
      return printed ? text : "";
    }
    if (key.is_extended() || key.empty()) return "";
    const char ch = key.character();
    return allowed_.find(ch) != std::string_view::npos ? std::string(1, ch) : "";
  }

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
    std::string shown = mask_ ? std::string(static_cast<std::size_t>(length()), kMaskChar) : text_;
    const int rest = max_length_ - (mask_ ? length() : cells(text_));
    if (rest > 0) shown.append(static_cast<std::size_t>(rest), fill_);
    return shown;
  }

  void redraw() {
    if (upper_case_) to_capitals(text_);
    place(start_column_);
    con::put_text(std::string(static_cast<std::size_t>(max_length_ > 0 ? max_length_ : 0), ' '),
                  con::Ending::kNewLine);
    place(start_column_, visible());
    con::put_glyphs(image(), con::Ending::kNewLine, reading_);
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
      erase_character(edit_ - 2);
      --edit_;
    } else if (key == keys::kDelete && !mask_ && edit_ <= length()) {
      erase_character(edit_ - 1);
    } else if (key == keys::kEnter) {
      return length() >= min_length_;
    } else if (key == keys::kHome && moves_allowed()) {
      edit_ = 1;
    } else if (key == keys::kEnd && moves_allowed()) {
      edit_ = length() + 1;
    } else if (const std::string typed = typed_text(key); !typed.empty()) {
      type(typed);
    }
    // Removing a character can join a mark to the one before it.
    edit_ = std::min(edit_, length() + 1);
    return false;
  }

  // Types key at the edit position, as far as the field's width allows.
  void type(const std::string& key) {
    const int width = cells(key);
    const std::size_t at = offset(edit_ - 1);
    if (insert_mode_ != 0) {
      if (cells(text_) + width > max_length_) return;
      text_.insert(at, key);
    } else {
      if (cells(std::string_view(text_).substr(0, at)) == max_length_) return;
      std::string typed = text_;
      const std::size_t replaced = edit_ > length() ? 0 : offset(edit_) - at;
      typed.replace(at, replaced, key);
      if (cells(typed) > max_length_) return;
      text_ = typed;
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
  const con::Reading reading_;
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
