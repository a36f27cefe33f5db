// Runs a command in a private tmux server's 80 x 25 pane and reads the pane
// back: the sysop's view of the door in tests.
#pragma once

#include <string>
#include <vector>

namespace harness {

/// Quotes a text for the shell (single quotes).
std::string ShellQuote(const std::string& text);

class TmuxPane {
 public:
  /// Starts `command` (a shell command line) in a fresh pane.
  explicit TmuxPane(const std::string& command);
  ~TmuxPane();
  static bool Available();

  /// The pane's rows as plain text (trailing blanks kept up to 80 columns).
  std::vector<std::string> Rows();
  /// Waits until some row contains `text`: at once when it is there, and
  /// for long enough that only a fault, not a busy machine, fails the wait.
  bool WaitFor(const std::string& text, int ms = 30000);
  /// tmux send-keys with key names (e.g. "F8", "Enter", "Escape") or -l text.
  void SendKeys(const std::string& keys);
  void SendText(const std::string& text);
  /// Resizes the pane's window to `cols` x `rows`.
  void Resize(int cols, int rows);
  /// The pane's tty device.
  std::string Tty();

 private:
  std::string Tmux(const std::string& args);
  std::string dir_;  // the pane's own folder, holding the server's socket
  std::string socket_;
};

}  // namespace harness
