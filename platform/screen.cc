#include "platform/screen.h"

#include <algorithm>

ScreenBuffer::ScreenBuffer() { cells_.fill(Cell{' ', 7}); }

Cell ScreenBuffer::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return cells_[CellIndex(row, col)];
}

void ScreenBuffer::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[CellIndex(row, col)] = cell;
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
  bottom = std::clamp(bottom, top, kRows);
  top_ = top;
  bottom_ = bottom;
}

void ScreenBuffer::SetColor(int fg, int bg) {
  fg &= 31;
  bg &= 7;
  attr_ = static_cast<uint8_t>((bg << 4) | (fg & 15) | (fg >= 16 ? 128 : 0));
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

void ScreenBuffer::CarriageReturn() {
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}

void ScreenBuffer::LineFeed() {
  wrap_pending_ = false;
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
  for (int r = top_; r < bottom_; ++r) {
    std::copy_n(&cells_[CellIndex(r + 1, 1)], kCols, &cells_[CellIndex(r, 1)]);
  }
  std::fill_n(&cells_[CellIndex(bottom_, 1)], kCols, Cell{' ', attr_});
  Touch();
}

void ScreenBuffer::ClearWindow() {
  std::fill(&cells_[CellIndex(top_, 1)], cells_.data() + CellIndex(bottom_ + 1, 1), Cell{' ', attr_});
  row_ = top_;
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}

void ScreenBuffer::ClearAll() {
  cells_.fill(Cell{' ', attr_});
  row_ = 1;
  col_ = 1;
  wrap_pending_ = false;
  Touch();
}
