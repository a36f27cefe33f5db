// The local screen: 80 x 25 cells of a CP437 character and a PC attribute,
// a cursor, its visibility and the current text window. It always exists,
// whether or not a console shows it; the door reads cells back from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

static_assert(sizeof(Cell) == 2, "a cell is its character and its attribute");

class ScreenBuffer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  /// The place of a cell in a row-by-row array of the screen's cells;
  /// rows and columns count from 1.
  static constexpr size_t CellIndex(int row, int col) {
    return static_cast<size_t>((row - 1) * kCols + (col - 1));
  }

  ScreenBuffer();

  /// Rows and columns count from 1. Out-of-range reads give a blank cell.
  Cell At(int row, int col) const;
  void Put(int row, int col, Cell cell);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  /// Moves the cursor, clamped to the screen (not to the window).
  void Locate(int row, int col);
  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  /// Text window rows (full width); output wraps and scrolls inside it.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  /// The colour of text written from now on, as a PC attribute.
  uint8_t Attr() const { return attr_; }
  void SetAttr(uint8_t attr) { attr_ = attr; }
  /// The colour pair fg, bg: fg 0..31 (16..31 blinking), bg 0..7.
  void SetColor(int fg, int bg) { attr_ = AttrOf(fg, bg); }
  /// The PC attribute of a colour pair as SetColor takes it.
  static constexpr uint8_t AttrOf(int fg, int bg) {
    fg &= 31;
    bg &= 7;
    return static_cast<uint8_t>((bg << 4) | (fg & 15) | (fg >= 16 ? 128 : 0));
  }

  /// Writes one character at the cursor in the current colour and advances.
  /// Writing in column 80 leaves the cursor there with a pending wrap; the
  /// next character first moves to column 1 of the next row, scrolling the
  /// window when that row would leave it. So a full last row never scrolls.
  void WriteChar(uint8_t ch);
  /// Writes `n` characters as that many WriteChar calls would.
  void WriteRun(const uint8_t* chars, size_t n) {
    // A run that ends before column 80 of the cursor's row is the common
    // case and written here; the rest wraps.
    if (!wrap_pending_ && n < static_cast<size_t>(kCols - col_ + 1)) {
      Cell* to = RowCells(row_) + (col_ - 1);
      const uint8_t attr = attr_;
      for (size_t i = 0; i < n; ++i) to[i] = Cell{chars[i], attr};
      col_ += static_cast<int>(n);
      Touch();
      return;
    }
    WriteWrappingRun(chars, n);
  }
  /// CR: column 1 of the same row.
  void CarriageReturn();
  /// LF: next row, scrolling the window at its bottom; column kept.
  void LineFeed();
  /// BS: one column left, not before column 1.
  void Backspace();
  /// Scrolls the window up one row; the new bottom row is blank in the
  /// current colour.
  void ScrollWindowUp();
  /// Blanks the window in the current colour and homes the cursor to its top.
  void ClearWindow();
  /// Blanks the whole screen in the current colour, cursor to 1,1.
  void ClearAll();

  /// Bumped by every change of cells, cursor or visibility: lets a console
  /// backend tell whether anything needs drawing.
  uint64_t Version() const { return version_; }

 private:
  friend class RowWriter;
  void Touch() { ++version_; }
  void WriteWrappingRun(const uint8_t* chars, size_t n);
  // Blanks the kCols cells of `row` in `attr`.
  static void BlankRow(Cell* row, uint8_t attr);
  // The cells of screen row `row` (1..kRows): rows are kept in any order
  // behind row_at_, so scrolling moves row numbers, not cells.
  Cell* RowCells(int row) { return &cells_[static_cast<size_t>(row_at_[static_cast<size_t>(row - 1)]) * kCols]; }
  const Cell* RowCells(int row) const {
    return &cells_[static_cast<size_t>(row_at_[static_cast<size_t>(row - 1)]) * kCols];
  }
  // The screen's cells, then sixteen more that RowWriter's stores may
  // reach past the last row (they store back what those hold).
  std::array<Cell, kRows * kCols + 16> cells_{};
  std::array<uint8_t, kRows> row_at_{};  // where each screen row's cells are
  int row_ = 1;
  int col_ = 1;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int top_ = 1;
  int bottom_ = kRows;
  uint8_t attr_ = 7;
  uint64_t version_ = 0;
};

/// Writes short runs of characters into the cursor's row holding the
/// cursor's column and the colour itself, for a writer of many of them
/// (the local interpreter): the screen gets them back with Store(), and
/// the writer must Load() again after anything else changed the screen.
class RowWriter {
 public:
  /// The longest run WriteRun takes.
  static constexpr size_t kLongestRun = 15;

  explicit RowWriter(ScreenBuffer& s) : s_(s) { Load(); }
  void Load() {
    row_ = s_.RowCells(s_.row_);
    col_ = s_.col_;
    attr_ = s_.attr_;
    wrap_pending_ = s_.wrap_pending_;
  }
  void Store() {
    s_.col_ = col_;
    s_.attr_ = attr_;
    s_.wrap_pending_ = wrap_pending_;
    s_.Touch();
  }
  /// As ScreenBuffer::SetColor.
  void SetColor(int fg, int bg) { attr_ = ScreenBuffer::AttrOf(fg, bg); }
  /// As ScreenBuffer::CarriageReturn.
  void CarriageReturn() {
    col_ = 1;
    wrap_pending_ = false;
  }
  /// As ScreenBuffer::LineFeed (a row scrolled in is blank in the
  /// writer's colour).
  void LineFeed() {
    s_.attr_ = attr_;
    s_.LineFeed();
    row_ = s_.RowCells(s_.row_);
    wrap_pending_ = false;
  }
  /// ScreenBuffer::WriteRun of `n` <= kLongestRun characters from `chars`,
  /// which has 16 readable bytes, when they end before column 80: one
  /// store of sixteen cells, those past the run keeping what they hold.
  /// False, with nothing written, for a run that reaches column 80.
  bool WriteRun(const uint8_t* chars, size_t n) {
    if (wrap_pending_ || n >= static_cast<size_t>(ScreenBuffer::kCols - col_ + 1)) return false;
    using Bytes = uint8_t __attribute__((vector_size(16)));
    Bytes text;
    std::memcpy(&text, chars, sizeof text);
    const Bytes attr = Bytes{} + attr_;
    const Bytes low = __builtin_shufflevector(text, attr, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes high =
        __builtin_shufflevector(text, attr, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    // kRunMask from 32 - 2n on: the run's 2n bytes of ones, then zeros.
    Bytes mask_low, mask_high, old_low, old_high;
    std::memcpy(&mask_low, kRunMask + 32 - 2 * n, sizeof mask_low);
    std::memcpy(&mask_high, kRunMask + 48 - 2 * n, sizeof mask_high);
    Cell* to = row_ + (col_ - 1);
    std::memcpy(&old_low, to, sizeof old_low);
    std::memcpy(&old_high, to + 8, sizeof old_high);
    old_low = (low & mask_low) | (old_low & ~mask_low);
    old_high = (high & mask_high) | (old_high & ~mask_high);
    std::memcpy(static_cast<void*>(to), &old_low, sizeof old_low);
    std::memcpy(static_cast<void*>(to + 8), &old_high, sizeof old_high);
    col_ += static_cast<int>(n);
    return true;
  }

 private:
  static constexpr uint8_t kRunMask[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ScreenBuffer& s_;
  Cell* row_ = nullptr;
  int col_ = 1;
  uint8_t attr_ = 7;
  bool wrap_pending_ = false;
};
