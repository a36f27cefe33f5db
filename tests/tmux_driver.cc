/*
 * Drives a terminal pane by running one tmux command line per operation through the shell and
 * reading back what it prints. The constructor starts a detached server on a private socket, and
 * every later call names that socket, so a user's own tmux sessions are not touched. No screen
 * state is kept here: each look at the pane is a fresh capture.
 */
#include "tests/tmux_driver.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace harness {

namespace {

// Exit status and a failed popen are both dropped, so a failure looks like a command that printed
// nothing.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

bool TmuxPane::Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(const std::string& command) {
  // tmux leaves its socket behind when the server ends, so the socket lives
  // in a folder of the pane's own that goes with it.
  std::string tmpl = (std::filesystem::temp_directory_path() / "welcomer-tmux-XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  socket_ = dir_ + "/tmux";
  // The escaped semicolons reach tmux as its own command separators; remain-on-exit keeps the last
  // screen readable after the command ends.
  Tmux("-f /dev/null new-session -d -x 80 -y 25 -s door " + ShellQuote(command) +
       " \\; set-option -g status off \\; set-option -g remain-on-exit on");
}

TmuxPane::~TmuxPane() {
  Tmux("kill-server");
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string TmuxPane::Tmux(const std::string& args) {
  return Shell("tmux -S " + ShellQuote(socket_) + " " + args + " 2>/dev/null");
}

std::vector<std::string> TmuxPane::Rows() {
  std::string text = Tmux("capture-pane -p -t door");
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

bool TmuxPane::WaitFor(const std::string& text, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Rows are searched one at a time, so text wrapped over two rows is never found.
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& row : Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

void TmuxPane::SendKeys(const std::string& keys) { Tmux("send-keys -t door " + keys); }

// With -l tmux types the text literally: "Enter" is five letters here, but a key press in
// SendKeys.
void TmuxPane::SendText(const std::string& text) { Tmux("send-keys -t door -l " + ShellQuote(text)); }

void TmuxPane::Resize(int cols, int rows) {
  Tmux("resize-window -t door -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string TmuxPane::Tty() {
  std::string t = Tmux("display-message -p -t door '#{pane_tty}'");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace harness
