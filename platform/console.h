// The sysop's console: where the local screen is shown and the local
// keyboard is read. The headless console shows nothing and has no keys; the
// terminal backend draws the cells on a real terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/screen.h"

class Console {
 public:
  virtual ~Console() = default;
  /// True when a sysop can see the screen (pauses meant for reading the
  /// screen are skipped otherwise).
  virtual bool Attached() const = 0;
  /// Draws what changed in the screen since the last call.
  virtual void Present(const ScreenBuffer& screen) = 0;
  /// One key without waiting: "" for none, one byte for an ordinary key,
  /// "\0" + scan code for an extended key.
  virtual std::string ReadKey() = 0;
  /// A descriptor that becomes readable when a key may be waiting, or -1.
  virtual int WaitFd() const = 0;
  /// Gives the terminal back as it was found. Safe to call more than once.
  virtual void Restore() = 0;
  /// True when giving the terminal back shows the sysop's own screen again
  /// in place of the console's (a terminal with a screen of its own for
  /// programs): a picture drawn just before the restore is never seen.
  virtual bool RestoreHidesPicture() const { return false; }
};

/// A console with no terminal: nothing shown, no keys.
class HeadlessConsole : public Console {
 public:
  bool Attached() const override { return false; }
  void Present(const ScreenBuffer&) override {}
  std::string ReadKey() override { return {}; }
  int WaitFd() const override { return -1; }
  void Restore() override {}
};
