// The display-file printer and its More prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "platform/dostext.h"
#include "platform/console.h"
#include "platform/screen.h"

namespace {

constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr char kCtrlZ = 0x1A;
constexpr int kPauseLine = 23;

// Reads a DOS text file line by line in blocks: CR or CR LF ends a line,
// a lone LF is text, Ctrl-Z or the end of the data ends the file.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  /// True when no further line can be read.
  bool AtEnd() {
    if (!Fill()) return true;
    if (skip_lf_ && buffer_[pos_] == kLf) {
      skip_lf_ = false;
      ++pos_;
      return AtEnd();
    }
    skip_lf_ = false;
    return buffer_[pos_] == kCtrlZ;
  }

  /// The next line, without its line end. Call only when !AtEnd().
  std::string Next() {
    AtEnd();  // drops the LF of a CR LF
    std::string line;
    while (Fill()) {
      char c = buffer_[pos_];
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      ++pos_;
      if (c == kCr) {
        skip_lf_ = true;
        break;
      }
      line += c;
    }
    return line;
  }

 private:
  // False once the data is used up or a Ctrl-Z was met.
  bool Fill() {
    if (ended_) return false;
    if (pos_ < len_) return true;
    for (;;) {
      ssize_t n = read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A read error ends the file like its end would.
        ended_ = true;
        return false;
      }
      len_ = static_cast<size_t>(n);
      pos_ = 0;
      return true;
    }
  }

  int fd_;
  char buffer_[8192];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool skip_lf_ = false;
  bool ended_ = false;
};

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

void PrintFile(int16_t page_mode, const std::string& file_name) {
  if (page_mode > 0) {
    if (door.LocalMode != kFalse) {
      ClearScreen();
    } else {
      LocalAnsiWrite("\x1b[2J");
      StatusLine();
    }
  }
  bool non_stop = std::abs(page_mode) == 2;

  if (FileFound(file_name) == kFalse) ReportError(-8, file_name);
  int line_counter = LocalScreen().CursorRow();

  int fd = OpenWithRetry(file_name, "PrintFile SUB.");
  FileCloser closer(fd);
  LineReader reader(fd);

  while (!reader.AtEnd()) {
    // The printer watches time and carrier itself: a long file on a slow
    // line must not outlast the caller's time.
    CheckTime();
    CarrierCheck();

    std::string line = reader.Next();
    int16_t color = -1;
    if (line.find("\x1b[") != std::string::npos) {
      non_stop = true;
      color = -2;
    }
    if (door.Ansi == kFalse) line = StripAnsi(line);
    int16_t line_end = reader.AtEnd() ? kFalse : kTrue;
    DoorPrint(color, line_end, line);

    if (non_stop) continue;
    ++line_counter;
    if (line_counter != kPauseLine) continue;
    int16_t answer = MorePrompt();
    if (answer == -1) {
      line_counter = 0;
    } else if (answer == 0) {
      break;
    } else {
      non_stop = true;
    }
  }
}

int16_t MorePrompt() {
  DoorPrint(7, kFalse, "More: (Y)es, (N)o, or (C)ontinuous: ");
  std::string last_key = "Y";
  std::string answer = UpperCase(InputLine(7, 1, 9876, last_key, 7, "YNCync", ""));
  int16_t result = answer == "Y" ? int16_t{-1} : answer == "N" ? int16_t{0} : int16_t{1};
  DoorPrint(7, kFalse, "\r" + std::string(37, ' ') + "\r");
  return result;
}
