// The display-file printer and its More prompt.

#include "door/printer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "door/ansi_text.h"
#include "door/door_files.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/local_ansi.h"
#include "door/output.h"
#include "door/report.h"
#include "door/send.h"
#include "door/status.h"
#include "door/watch.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/dostext.h"
#include "platform/file_reader.h"
#include "platform/screen.h"

namespace {

constexpr char kLf = 0x0A;
constexpr char kCtrlZ = 0x1A;
constexpr int kPauseLine = 23;
// The printer's own watches run once every this many pieces of the file.
constexpr int kPiecesPerWatch = 32;
// Lines printed without pauses are gathered up to about this many bytes.
constexpr size_t kBatchBytes = 4096;

// Reads a DOS text file line by line in blocks: CR or CR LF ends a line,
// a lone LF is text, Ctrl-Z or the end of the data ends the file. A line is
// handed out in pieces of at most one block, so no line of any length is
// ever held whole.
class LineReader {
 public:
  explicit LineReader(int fd) : blocks_(fd) {}

  /// True when no further line or piece can be read.
  bool AtEnd() {
    if (!Fill()) return true;
    if (skip_lf_ && block_[pos_] == kLf) {
      skip_lf_ = false;
      ++pos_;
      return AtEnd();
    }
    skip_lf_ = false;
    return block_[pos_] == kCtrlZ;
  }

  /// The next piece of the current line, without its line end, in
  /// `piece` (whose room is kept from one line to the next); `line_done`
  /// tells whether the line ends with it (a line end, a Ctrl-Z or the end
  /// of the data). Call only when !AtEnd().
  void Next(std::string& piece, bool& line_done) {
    AtEnd();  // drops the LF of a CR LF
    piece.clear();
    line_done = true;
    while (Fill()) {
      if (piece.size() == file_reader::kBlockSize) {
        line_done = false;
        break;
      }
      const size_t stop = NextStop();
      const size_t end = std::min({stop, block_.size(), pos_ + (file_reader::kBlockSize - piece.size())});
      piece.append(block_.substr(pos_, end - pos_));
      pos_ = end;
      if (end != stop) continue;  // the block used up or the piece full
      if (block_[pos_] == kCtrlZ) {
        ended_ = true;
        break;
      }
      ++pos_;  // the CR
      skip_lf_ = true;
      break;
    }
  }

 private:
  static constexpr size_t kUnknown = std::string_view::npos;

  // The place of the next CR or Ctrl-Z at or after pos_ in the block, npos
  // when there is none. Each is searched for once per block and again only
  // once the reading passed it, not once for every line.
  size_t NextStop() {
    if (cr_ == kUnknown || cr_ < pos_) cr_ = Find('\r');
    if (ctrl_z_ == kUnknown || ctrl_z_ < pos_) ctrl_z_ = Find(kCtrlZ);
    const size_t stop = std::min(cr_, ctrl_z_);
    return stop == block_.size() ? std::string_view::npos : stop;
  }
  // The block's size when `c` is not in the rest of it.
  size_t Find(char c) const {
    const void* at = std::memchr(block_.data() + pos_, c, block_.size() - pos_);
    return at == nullptr ? block_.size() : static_cast<size_t>(static_cast<const char*>(at) - block_.data());
  }

  // False once the data is used up or a Ctrl-Z was met.
  bool Fill() {
    if (ended_) return false;
    if (pos_ < block_.size()) return true;
    // A read error ends the file like its end would.
    block_ = blocks_.Next();
    pos_ = 0;
    cr_ = kUnknown;
    ctrl_z_ = kUnknown;
    if (block_.empty()) ended_ = true;
    return !ended_;
  }

  file_reader::BlockReader blocks_;
  std::string_view block_;
  size_t pos_ = 0;
  size_t cr_ = kUnknown;      // see NextStop
  size_t ctrl_z_ = kUnknown;
  bool skip_lf_ = false;
  bool ended_ = false;
};

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { dosfs::CloseFile(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

void PrintFile(Door& door, PageMode page_mode, const std::string& file_name) {
  if (page_mode == PageMode::kClearThenPaged || page_mode == PageMode::kClearThenNonStop) {
    if (door.port().LocalMode) {
      ClearScreen(door);
    } else {
      LocalAnsiWrite(door, "\x1b[2J");
      StatusLine(door);
    }
  }
  bool non_stop = page_mode == PageMode::kNonStop || page_mode == PageMode::kClearThenNonStop;

  if (!FileFound(file_name)) ReportError(door, ReportCode::kScreenFileMissing, file_name);
  int line_counter = door.screen.CursorRow();

  int fd = OpenWithRetry(door, file_name, "PrintFile SUB.");
  FileCloser closer(fd);
  LineReader reader(fd);

  AnsiStripper stripper;
  bool line_has_ansi = false;
  bool after_esc = false;  // the piece before ended with ESC
  std::string piece;
  int pieces_since_watch = kPiecesPerWatch;  // the first piece is watched
  // Without pauses, lines go out gathered for a caller who keeps up (the
  // last print did not wait for him): one print for every few KiB, the
  // same bytes as one print per line. A caller who does not keep up gets a
  // print per line, so what the door queues stays about one block ahead
  // of him. kNoColor and kLastColor send no byte of their own; the print
  // of a batch forgets the remembered colour sequence when one of its
  // lines would have (kNoColor).
  std::string batch;
  bool batch_forgets = false;
  bool keeps_up = false;  // not known before a first print
  auto add_to_batch = [&](const std::string& text, int16_t color) {
    batch += text;
    if (color == kNoColor) batch_forgets = true;
  };
  auto print_batch = [&] {
    if (batch.empty()) return;
    DoorPrint(door, batch_forgets ? kNoColor : kLastColor, false, batch);
    batch.clear();
    batch_forgets = false;
    keeps_up = !door.output.SendWaited;
  };
  while (!reader.AtEnd()) {
    // The printer watches time and carrier itself: a long file on a slow
    // line must not outlast the caller's time. Keys the caller types
    // meanwhile count against his inactivity. Pieces that go out without a
    // wait take microseconds each, and every wait for the caller watches
    // on its own, so every few pieces is enough.
    if (++pieces_since_watch >= kPiecesPerWatch) {
      pieces_since_watch = 0;
      HoldCallerKeys(door);
      CheckTime(door);
      CarrierCheck(door);
    }

    bool line_done = false;
    reader.Next(piece, line_done);
    if (piece.find("\x1b[") != std::string::npos || (after_esc && !piece.empty() && piece[0] == '[')) {
      line_has_ansi = true;
      non_stop = true;
    }
    after_esc = !piece.empty() && piece.back() == '\x1b';
    // A line with a sequence keeps the caller's colour (kLastColor). Pieces of
    // a long line sent before its first sequence was seen went out as plain
    // text (kNoColor); neither sends a byte of its own.
    const int16_t color = line_has_ansi ? kLastColor : kNoColor;
    if (!door.caller().Ansi) piece = stripper.Feed(piece);
    if (!line_done) {
      // The rest of a long line follows in the next pieces.
      if (non_stop) {
        add_to_batch(piece, color);
        if (batch.size() >= kBatchBytes || !keeps_up) print_batch();
      } else {
        DoorPrint(door, color, false, piece);
      }
      continue;
    }
    stripper.End();
    line_has_ansi = false;
    after_esc = false;
    const bool line_end = !reader.AtEnd();
    if (non_stop) {
      add_to_batch(piece, color);
      if (line_end) batch += door.CrLf;
      if (batch.size() >= kBatchBytes || !keeps_up) print_batch();
      continue;
    }
    DoorPrint(door, color, line_end, piece);

    ++line_counter;
    if (line_counter != kPauseLine) continue;
    const MoreAnswer answer = MorePrompt(door);
    if (answer == MoreAnswer::kYes) {
      line_counter = 0;
    } else if (answer == MoreAnswer::kNo) {
      break;
    } else {
      non_stop = true;
    }
  }
  print_batch();
}

MoreAnswer MorePrompt(Door& door) {
  DoorPrint(door, 7, false, "More: (Y)es, (N)o, or (C)ontinuous: ");
  std::string last_key = "Y";  // in: the default answer; out: the ending key, unused
  std::string answer =
      UpperCase(InputLine(door, 7, 1, kFieldEnterEndsOnTheLine, last_key, 7, "YNCync", ""));
  const MoreAnswer result = answer == "Y"   ? MoreAnswer::kYes
                            : answer == "N" ? MoreAnswer::kNo
                                            : MoreAnswer::kContinuous;
  DoorPrint(door, 7, false, "\r" + std::string(37, ' ') + "\r");
  return result;
}
