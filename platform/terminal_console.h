// The sysop's console on a real terminal: the 80 x 25 cells drawn through
// ncursesw in CP437 glyphs and the PC colours, and the terminal's keys read
// raw and turned into PC keys.
#pragma once

#include <termios.h>

#include <array>
#include <bitset>
#include <memory>
#include <string>

#include "platform/console.h"

struct screen;

class TerminalConsole : public Console {
 public:
  /// Takes over the terminal read on `in_fd` and drawn on `out_fd` (both
  /// owned and closed on destruction; they may be one descriptor).
  /// `term_type` nullptr means $TERM. On failure returns nullptr, sets
  /// *error and closes the descriptors.
  static std::unique_ptr<TerminalConsole> Open(int in_fd, int out_fd, const char* term_type,
                                               std::string* error);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool Attached() const override { return live_; }
  void Present(const ScreenBuffer& screen) override;
  std::string ReadKey() override;
  int WaitFd() const override;
  void Restore() override;
  bool RestoreHidesPicture() const override { return own_screen_; }

  /// Repaints every cell on every present: the yardstick the benchmark
  /// measures the incremental drawing against.
  void SetFullRedraw(bool on) { full_redraw_ = on; }

 private:
  TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
  bool Start(const char* term_type, std::string* error);
  void SetUpColours();
  // Defines colour pair `pair` (1..128) the first time a cell needs it.
  void DefinePair(short pair, short fg, short bg);
  void DrawCell(int row, int col, Cell cell);
  // Takes the terminal's present size; false while it is smaller than the
  // door's screen (a notice is shown instead of the cells).
  bool FollowTerminalSize();
  // Reads what the terminal has sent, waiting up to `wait_ms` for the
  // first of it; false once it is gone.
  bool Fill(int wait_ms);
  // Bytes read and not yet taken as keys.
  size_t Held() const;
  // Takes `used` bytes off the front of what is held.
  void Consume(size_t used);
  // Keeps what is held within its bound, the newest keys kept.
  void DropOldestKeys();
  // False while the terminal is the door's controlling terminal and the
  // door's process group is not its foreground group: nothing is read or
  // drawn then (a read would stop the door, a draw would land in the
  // middle of whatever the foreground program shows).
  bool InForeground() const;

  int in_fd_;
  int out_fd_;
  FILE* out_file_ = nullptr;
  FILE* in_file_ = nullptr;
  struct screen* screen_ = nullptr;
  struct termios original_ {};
  bool have_original_ = false;
  std::string reset_sequence_;
  bool live_ = false;
  bool input_gone_ = false;
  bool full_redraw_ = false;
  bool controlling_ = false;  // the terminal is the door's controlling terminal
  bool own_screen_ = false;   // the terminal has a screen of its own for programs

  // What the terminal shows, so only changed cells are drawn.
  std::array<Cell, ScreenBuffer::kRows * ScreenBuffer::kCols> shadow_{};
  bool shadow_valid_ = false;
  uint64_t shown_version_ = 0;
  int shown_row_ = 0;
  int shown_col_ = 0;
  int shown_cursor_ = -1;
  int shown_lines_ = 0;
  int shown_cols_ = 0;
  bool too_small_shown_ = false;

  enum class ColourMode { kNone, kEight, kSixteen };
  ColourMode colour_mode_ = ColourMode::kNone;
  std::bitset<129> pair_defined_;

  // The terminal's input not yet taken as keys: pending_input_ from
  // pending_pos_ on.
  std::string pending_input_;
  size_t pending_pos_ = 0;
};
