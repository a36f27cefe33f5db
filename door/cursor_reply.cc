#include "door/cursor_reply.h"

#include <algorithm>
#include <cstdlib>

#include "door/door_state.h"
#include "door/send.h"
#include "door/wait.h"
#include "platform/clock.h"
#include "serial/serial.h"

namespace {

constexpr char kEsc = '\x1b';
// The longest answer: ESC [ five digits ; five digits R.
constexpr size_t kMaxAnswer = 14;
constexpr int kPollStepMs = 10;

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// row;col of an answer's parameters; a missing number is 1.
CursorPosition PositionOf(std::string_view params) {
  CursorPosition p;
  size_t semi = params.find(';');
  std::string row(params.substr(0, semi));
  std::string col(semi == std::string_view::npos ? "" : params.substr(semi + 1));
  if (!row.empty()) p.row = std::atoi(row.c_str());
  if (!col.empty()) p.col = std::atoi(col.c_str());
  return p;
}

}  // namespace

TerminalBytes DrivenPortBytes(Door& door) {
  return TerminalBytes{
      [&door](std::string_view bytes) { SendToPort(door, bytes); },
      [&door] {
        std::string got;
        if (door.port().Fossil) {
          // A 255 is no byte of an answer, and the rest of the read follows it.
          for (bool took = true; took;) {
            int b = door.serial.FossilReceive(door.port().FossPort, &took);
            if (b >= 0) got.push_back(static_cast<char>(b));
          }
        } else {
          got = door.serial.ComRead(door.serial.ComCount());
        }
        return got;
      }};
}

void CursorReplyReader::Ask() { io_.send("\x1b[6n"); }

void CursorReplyReader::Feed(char c) {
  if (held_.empty()) {
    if (c == kEsc) {
      held_.push_back(c);
      escape_seen_ = true;
    } else {
      other_.push_back(c);
    }
    return;
  }
  if (held_.size() == 1) {
    if (c == '[') {
      held_.push_back(c);
      return;
    }
  } else if (IsParameter(c) && held_.size() < kMaxAnswer) {
    held_.push_back(c);
    return;
  } else if (c == 'R') {
    answers_.push_back(PositionOf(std::string_view(held_).substr(2)));
    held_.clear();
    return;
  }
  // Not an answer (an arrow key, a lone Escape): the caller's bytes.
  other_ += held_;
  held_.clear();
  Feed(c);
}

void CursorReplyReader::Take() {
  for (char c : io_.take()) Feed(c);
}

bool CursorReplyReader::WaitFor(size_t count, int ms) {
  Clock& clock = *door_.clock;
  const int64_t until = clock.MonotonicMs() + ms;
  for (;;) {
    Take();
    if (answers_.size() >= count) return true;
    const int64_t left = until - clock.MonotonicMs();
    if (left <= 0) return false;
    // The door's one wait: the question goes out first, and an answer
    // wakes the sleep as soon as it lands.
    WaitForInput(door_, static_cast<int>(std::min<int64_t>(left, kPollStepMs)));
  }
}

std::string CursorReplyReader::TakeOther() {
  std::string out;
  out.swap(other_);
  return out;
}
