#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include <curses.h>
#include <term.h>

#include "platform/controlling_terminal.h"
#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/signals.h"
#include "platform/taken_front.h"

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the ESC key.
constexpr int kEscapeWaitMs = 20;
// The most of the terminal's input held before it is decoded into keys. A
// paste beyond it loses its oldest keys, as a PC's keyboard buffer loses
// keys typed into a full one, except that the newest are kept: a key
// pressed after any paste (F8) is there at once, behind no more than this.
constexpr size_t kMaxPendingInput = 4096;
// The terminal is read again once the keys held fall below this.
constexpr size_t kRefillBelow = kMaxPendingInput / 2;
// One read, and the most one fill reads before the door goes on: a flood
// waits in the terminal, not in the door.
constexpr size_t kReadBytes = 4096;
constexpr int kReadsPerFill = 16;

// PC colour numbers (blue is 1, red 4) in the terminal's ANSI order.
constexpr short kPcToAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The pair of a PC foreground 0..7 on a background when the terminal has
// only 64 pairs (the Linux console, plain xterm, screen). Pair 0 cannot be
// defined; curses draws it as white on black, which is the PC's light grey
// on black, so that cell colour takes pair 0 and black on black the pair it
// would have had.
int EightColourPair(int fg, int bg) {
  int index = bg * 8 + fg;
  if (COLOR_PAIRS > 64) return index + 1;
  return index == 7 ? 0 : index == 0 ? 7 : index;
}

// The live backend, for the exit paths that bypass the program's own
// tidy-up (std::exit from anywhere, an uncaught exception).
TerminalConsole* g_live = nullptr;
std::terminate_handler g_previous_terminate = nullptr;
bool g_hooks_installed = false;

void RestoreLiveAtExit() {
  if (g_live != nullptr) g_live->Restore();
}

[[noreturn]] void RestoreLiveOnTerminate() {
  RestoreLiveAtExit();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void InstallExitHooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  std::atexit(RestoreLiveAtExit);
  g_previous_terminate = std::set_terminate(RestoreLiveOnTerminate);
}

// The glyphs need a UTF-8 character type; the door itself never depends on
// the locale (its text is bytes), so only LC_CTYPE is set.
bool EnsureUtf8Ctype() {
  auto utf8 = [] {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  };
  if (utf8()) return true;
  if (std::setlocale(LC_CTYPE, "") != nullptr && utf8()) return true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8()) return true;
  return std::setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr && utf8();
}

// A terminfo string without its padding marks ("$<5>"), which only the
// curses output routines understand; "" when the terminal lacks it.
std::string Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// curses installs its own handlers for these when they are at their
// defaults; the door's own handlers (or the defaults) must stay in charge.
constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGQUIT};

}  // namespace

// In a build with AddressSanitizer (scripts/sanitize.sh): the one leak the
// leak checker must not report. newterm() that fails (an unknown terminal
// type, a console that is no terminal) leaves the screen it had begun in
// libtinfo's new_prescr() allocated; there is no screen to hand to
// delscreen(), so nothing can free it. Built into the program rather than
// kept in a file, because the tests run the door with an environment of
// their own, where LSAN_OPTIONS does not reach.
#if defined(__SANITIZE_ADDRESS__)
#define WELCOMER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WELCOMER_ASAN 1
#endif
#endif
#ifdef WELCOMER_ASAN
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\nleak:newterm\n"; }
#endif

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int in_fd, int out_fd, const char* term_type,
                                                       std::string* error) {
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(in_fd, out_fd));
  if (!console->Start(term_type, error)) return nullptr;
  return console;
}

bool TerminalConsole::Start(const char* term_type, std::string* error) {
  if (!isatty(in_fd_) || !isatty(out_fd_)) {
    *error = "not a terminal";
    return false;
  }
  if (!EnsureUtf8Ctype()) {
    *error = "no UTF-8 locale for the console glyphs";
    return false;
  }
  controlling_ = IsControllingTerminal(in_fd_);
  have_original_ = tcgetattr(in_fd_, &original_) == 0;
  // fdopen takes the descriptors over; a shared one is duplicated so that
  // each stream closes its own.
  int in_copy = in_fd_ == out_fd_ ? dup(in_fd_) : in_fd_;
  if (in_copy < 0) {
    *error = std::string("dup: ") + std::strerror(errno);
    return false;
  }
  in_fd_ = in_copy;
  out_file_ = fdopen(out_fd_, "w");
  in_file_ = fdopen(in_fd_, "r");
  if (out_file_ == nullptr || in_file_ == nullptr) {
    *error = std::string("fdopen: ") + std::strerror(errno);
    return false;
  }

  struct sigaction saved[std::size(kGuardedSignals)];
  for (size_t i = 0; i < std::size(kGuardedSignals); ++i) sigaction(kGuardedSignals[i], nullptr, &saved[i]);
  screen_ = newterm(term_type, out_file_, in_file_);
  for (size_t i = 0; i < std::size(kGuardedSignals); ++i) sigaction(kGuardedSignals[i], &saved[i], nullptr);
  if (screen_ == nullptr) {
    const char* t = term_type != nullptr ? term_type : std::getenv("TERM");
    *error = std::string("unknown terminal type \"") + (t != nullptr ? t : "") + "\"";
    return false;
  }
  set_term(screen_);
  // Keys are read from the descriptor directly; curses only draws. Raw mode
  // makes Ctrl-C, Ctrl-Z and Ctrl-\ keys, as on the PC keyboard, so a stray
  // keystroke cannot suspend or kill the door with a caller on line.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, TRUE);
  if (have_original_ && InForeground()) {
    // Until curses has once left its screen and come back, it hands the
    // terminal every cursor move in a write of its own. Done here, before
    // any colour is set up (coming back would reset the terminal's
    // palette) and before any cell is drawn, with the raw modes taken as
    // the ones to leave in, so the terminal's modes never change (the
    // console's restore brings back the sysop's own).
    def_shell_mode();
    endwin();
    doupdate();
  }
  SetUpColours();

  const std::string leave_screen = Capability("rmcup");
  own_screen_ = !Capability("smcup").empty() && !leave_screen.empty();
  reset_sequence_ = Capability("sgr0") + Capability("cnorm") + leave_screen;
  if (have_original_) RegisterCrashRestore(out_fd_, original_, reset_sequence_.c_str());
  live_ = true;
  g_live = this;
  InstallExitHooks();
  return true;
}

TerminalConsole::~TerminalConsole() {
  Restore();
  if (screen_ != nullptr) delscreen(screen_);
  if (out_file_ != nullptr) {
    fclose(out_file_);
  } else if (out_fd_ >= 0) {
    close(out_fd_);
  }
  if (in_file_ != nullptr) {
    fclose(in_file_);
  } else if (in_fd_ >= 0 && in_fd_ != out_fd_) {
    close(in_fd_);
  }
}

// The pairs themselves are defined as the cells first need them (DrawCell):
// a screen uses a few of the 128.
void TerminalConsole::SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colour_mode_ = ColourMode::kSixteen;
  } else if (COLOR_PAIRS >= 64) {
    colour_mode_ = ColourMode::kEight;
  }
}

void TerminalConsole::DefinePair(short pair, short fg, short bg) {
  if (pair <= 0 || pair_defined_[static_cast<size_t>(pair)]) return;
  init_pair(pair, fg, bg);
  pair_defined_[static_cast<size_t>(pair)] = true;
}

void TerminalConsole::DrawCell(int row, int col, Cell cell) {
  if (row > LINES || col > COLS) return;
  int fg = cell.attr & 15;
  int bg = (cell.attr >> 4) & 7;
  attr_t attrs = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  const char32_t glyph = Cp437ToUnicode(cell.ch);
  switch (colour_mode_) {
    case ColourMode::kSixteen:
      pair = static_cast<short>(1 + bg * 16 + fg);
      DefinePair(pair, static_cast<short>(kPcToAnsi[fg & 7] + (fg & 8)), kPcToAnsi[bg]);
      break;
    case ColourMode::kEight:
      if (fg & 8) attrs |= A_BOLD;
      pair = static_cast<short>(EightColourPair(fg & 7, bg));
      DefinePair(pair, kPcToAnsi[fg & 7], kPcToAnsi[bg]);
      break;
    case ColourMode::kNone:
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
  }
  wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot advance) but
  // is drawn all the same.
  mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

bool TerminalConsole::FollowTerminalSize() {
  // Asked at every present: a resize is seen whether or not a SIGWINCH
  // reached the door (a named console device sends it none).
  int height = LINES;
  int width = COLS;
  struct winsize ws {};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    height = ws.ws_row;
    width = ws.ws_col;
  }
  if (height != shown_lines_ || width != shown_cols_) {
    if (height != LINES || width != COLS) resize_term(height, width);
    shown_lines_ = height;
    shown_cols_ = width;
    // Whatever the terminal kept of its picture is shifted or cut: every
    // cell is drawn again.
    shadow_valid_ = false;
    too_small_shown_ = false;
  }
  if (height >= ScreenBuffer::kRows && width >= ScreenBuffer::kCols) return true;
  if (!too_small_shown_) {
    // The cells wait until they fit again; the sysop is told why.
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);
    const std::string line1 = "The door's screen needs 80 x 25.";
    const std::string line2 = "This terminal is " + std::to_string(width) + " x " + std::to_string(height) + ".";
    mvwaddnstr(stdscr, 0, 0, line1.c_str(), width);
    if (height > 1) mvwaddnstr(stdscr, 1, 0, line2.c_str(), width);
    clearok(curscr, TRUE);
    wrefresh(stdscr);
    too_small_shown_ = true;
  }
  return false;
}

bool TerminalConsole::InForeground() const {
  return !controlling_ || tcgetpgrp(in_fd_) == getpgrp();
}

void TerminalConsole::Present(const ScreenBuffer& screen) {
  if (!live_ || !InForeground()) return;
  set_term(screen_);
  if (!FollowTerminalSize()) return;
  if (shadow_valid_ && !full_redraw_ && screen.Version() == shown_version_) return;
  for (int r = 1; r <= ScreenBuffer::kRows; ++r) {
    for (int c = 1; c <= ScreenBuffer::kCols; ++c) {
      Cell cell = screen.At(r, c);
      Cell& shown = shadow_[ScreenBuffer::CellIndex(r, c)];
      if (shadow_valid_ && cell == shown) continue;
      DrawCell(r, c, cell);
      shown = cell;
    }
  }
  if (!shadow_valid_) clearok(curscr, TRUE);
  shadow_valid_ = true;
  shown_version_ = screen.Version();
  int visible = screen.CursorVisible() ? 1 : 0;
  if (visible != shown_cursor_) {
    curs_set(visible);
    shown_cursor_ = visible;
  }
  shown_row_ = screen.CursorRow();
  shown_col_ = screen.CursorCol();
  wmove(stdscr, std::min(shown_row_, LINES) - 1, std::min(shown_col_, COLS) - 1);
  if (full_redraw_) clearok(curscr, TRUE);
  wrefresh(stdscr);
}

bool TerminalConsole::Fill(int wait_ms) {
  if (input_gone_) return false;
  for (int turn = 0; turn < kReadsPerFill; ++turn) {
    struct pollfd p = {in_fd_, POLLIN, 0};
    int ready = poll(&p, 1, turn == 0 ? wait_ms : 0);
    if (ready <= 0) break;
    if ((p.revents & POLLIN) == 0) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) input_gone_ = true;
      break;
    }
    char buf[kReadBytes];
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      pending_input_.append(buf, static_cast<size_t>(n));
      DropOldestKeys();
      if (static_cast<size_t>(n) < sizeof buf) break;  // all there was
    } else {
      // The sysop's terminal went away (window closed, hang-up): the
      // console has no more keys, and its descriptor must not wake the
      // waits forever.
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_gone_ = true;
      break;
    }
  }
  return !input_gone_;
}

size_t TerminalConsole::Held() const { return pending_input_.size() - pending_pos_; }

void TerminalConsole::Consume(size_t used) {
  pending_pos_ += used;
  // Linear in the bytes read, however many keys a paste holds.
  DropTakenFront(pending_input_, pending_pos_);
}

void TerminalConsole::DropOldestKeys() {
  std::string key;
  while (Held() > kMaxPendingInput) {
    // Whole keys, so what is kept starts where a key starts; the front
    // of more than the bound is never the start of an unfinished one.
    size_t used = DecodeKey(std::string_view(pending_input_).substr(pending_pos_), true, &key);
    Consume(used > 0 ? used : 1);
  }
}

std::string TerminalConsole::ReadKey() {
  if (!live_ || !InForeground()) return {};
  if (Held() < kRefillBelow) Fill(0);
  std::string key;
  while (Held() > 0) {
    size_t used = DecodeKey(std::string_view(pending_input_).substr(pending_pos_), false, &key);
    if (used == 0) {
      // The start of a sequence: the rest normally arrives in the same
      // write; if it does not come soon, take what is there.
      size_t before = Held();
      Fill(kEscapeWaitMs);
      if (Held() != before) continue;
      used = DecodeKey(std::string_view(pending_input_).substr(pending_pos_), true, &key);
    }
    Consume(used);
    if (!key.empty()) return key;
  }
  return {};
}

// In the background the terminal's input is the foreground program's: it
// must not wake the door's waits.
int TerminalConsole::WaitFd() const { return live_ && !input_gone_ && InForeground() ? in_fd_ : -1; }

void TerminalConsole::Restore() {
  if (!live_) return;
  live_ = false;
  if (g_live == this) g_live = nullptr;
  set_term(screen_);
  // In the background the picture stays as it is; the settings still come
  // back.
  if (InForeground()) {
    wattrset(stdscr, A_NORMAL);
    curs_set(1);
    endwin();
  }
  if (have_original_) tcsetattr(in_fd_, TCSADRAIN, &original_);
  UnregisterCrashRestore();
}
