/*
 * Keeps the screen's picture and cursor in memory and applies writes and control movements to
 * them. Rows are reached through RowCells, which looks up their storage in row_at_, so a scroll
 * reorders that table and blanks one row. A write into column 80 only sets wrap_pending_; the next
 * write does the line feed, and a cursor movement in between cancels it. Changes to cells or
 * cursor end in Touch, which tells a reader to draw again.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

ScreenBuffer::ScreenBuffer() {
  cells_.fill(Cell{' ', 7});
  for (size_t r = 0; r < row_at_.size(); ++r) row_at_[r] = static_cast<uint8_t>(r);
}

Cell ScreenBuffer::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return RowCells(row)[col - 1];
}

void ScreenBuffer::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  RowCells(row)[col - 1] = cell;
  Touch();
}

void ScreenBuffer::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  wrap_pending_ = false;
  Touch();
}

void ScreenBuffer::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  // The bottom is clamped after the top, so a reversed 20, 5 gives the one-row window 20..20.
  bottom = std::clamp(bottom, top, kRows);
  top_ = top;
  bottom_ = bottom;
}

void ScreenBuffer::WriteChar(uint8_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    col_ = 1;
    LineFeed();
  }
  Put(row_, col_, Cell{ch, attr_});
  if (col_ < kCols) {
    ++col_;
  } else {
    wrap_pending_ = true;
  }
  Touch();
}

void ScreenBuffer::WriteWrappingRun(const uint8_t* chars, size_t n) {
  const uint8_t attr = attr_;
  while (n > 0) {
    if (wrap_pending_) {
      wrap_pending_ = false;
      col_ = 1;
      LineFeed();
    }
    // The rest of the cursor's row, up to column 80 included.
    const size_t room = static_cast<size_t>(kCols - col_ + 1);
    // From column 78, five characters fill 78 to 80, wrap, and put two on the next row, leaving
    // column 3.
    const size_t k = std::min(n, room);
    Cell* to = RowCells(row_) + (col_ - 1);
    for (size_t i = 0; i < k; ++i) to[i] = Cell{chars[i], attr};
    chars += k;
    n -= k;
    if (k == room) {
      col_ = kCols;
      wrap_pending_ = true;
    } else {
      col_ += static_cast<int>(k);
    }
  }
  Touch();
}

void ScreenBuffer::CarriageReturn() {
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}

void ScreenBuffer::LineFeed() {
  wrap_pending_ = false;
  // A cursor placed below the window never meets this test and stops at row 25 without scrolling.
  if (row_ == bottom_) {
    ScrollWindowUp();
  } else if (row_ < kRows) {
    ++row_;
  }
  Touch();
}

void ScreenBuffer::Backspace() {
  wrap_pending_ = false;
  if (col_ > 1) --col_;
  Touch();
}

void ScreenBuffer::ScrollWindowUp() {
  // The top row's cells become the new bottom row.
  const uint8_t top_cells = row_at_[static_cast<size_t>(top_ - 1)];
  std::memmove(&row_at_[static_cast<size_t>(top_ - 1)], &row_at_[static_cast<size_t>(top_)],
               static_cast<size_t>(bottom_ - top_));
  row_at_[static_cast<size_t>(bottom_ - 1)] = top_cells;
  // Done after the table changed, so RowCells gives the old top row's cells.
  BlankRow(RowCells(bottom_), attr_);
  Touch();
}

void ScreenBuffer::BlankRow(Cell* row, uint8_t attr) {
  // Eight blank cells at a time.
  using Bytes = uint8_t __attribute__((vector_size(16)));
  Bytes blanks;
  for (size_t k = 0; k < sizeof blanks; k += 2) {
    blanks[k] = ' ';
    blanks[k + 1] = attr;
  }
  static_assert(kCols % 8 == 0);
  for (int col = 0; col < kCols; col += 8) std::memcpy(static_cast<void*>(row + col), &blanks, sizeof blanks);
}

void ScreenBuffer::ClearWindow() {
  for (int r = top_; r <= bottom_; ++r) BlankRow(RowCells(r), attr_);
  row_ = top_;
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}

void ScreenBuffer::ClearAll() {
  // Every cell gets the same value, so the order in row_at_ can stay.
  cells_.fill(Cell{' ', attr_});
  row_ = 1;
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}
