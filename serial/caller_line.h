// Choosing the caller's line: the line the sysop names, or, on a remote run
// with nothing named, the caller found where today's BBS hosts leave him.
// Failure is reported as serial/error.h says.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "serial/host_facts.h"
#include "serial/line.h"
#include "serial/line_kinds.h"
#include "serial/line_value.h"

struct CallerLineRequest {
  std::string named;      // a line value; "" when nothing names the line
  std::string named_by;   // where it was named: "--caller", "WELCOMER_FOSSIL", "CALLER="
  bool search = false;    // nothing named: look for the caller (a remote run)
  int offered = -1;       // the handle the host offers; -1 for none
  std::string offered_by; // "the command line" or "DOOR32.SYS"
  int door32_type = -1;   // the comm type (kDoor32...) of the DOOR32.SYS that offered it; -1 otherwise
  std::string door32_bbs; // DOOR32.SYS line 4 (the BBS software); "" without one
};

/// A tty caller's line in raw mode for as long as this lives: its saved
/// settings come back when it goes (and on a fatal signal meanwhile).
class RawTerminal {
 public:
  /// Raw for the run: no echo, no line editing, no signals from the
  /// caller's keys, no CR/NL translation, no flow control keys, 8 bits
  /// clean; the speed stays as the host set it.
  explicit RawTerminal(int fd);
  /// `fd` in the settings `wanted` for the run instead (a COM device with
  /// its open string's settings); applied() says whether it took them.
  RawTerminal(int fd, const termios& wanted);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  /// False when the settings could not be read or set; error_number()
  /// then says why.
  bool applied() const { return applied_; }
  int error_number() const { return error_number_; }

 private:
  void Take(const termios& wanted);

  int fd_;
  bool saved_ = false;
  bool applied_ = false;
  int error_number_ = 0;
  termios settings_{};
  // The terminal held before this one: its restore comes back when this
  // one gives its terminal back.
  RawTerminal* outer_ = nullptr;
};

/// Where the caller's line would be, decided from what the descriptors and
/// the environment are, without touching them: nothing is connected, read,
/// written or put in raw mode.
struct CallerLinePlan {
  bool ok = false;
  bool connect_back = false;  // a tcp: or unix: line: `value` is connected to
  LineValue value;            // the named value (connect-back lines)
  std::string named_where;    // connect-back: "line 'tcp:...' (--caller)", for a failed connect
  int in_fd = -1;             // the descriptors a descriptor line reads and writes
  int out_fd = -1;
  Framing framing = Framing::kRaw;  // resolved: raw, telnet or FFh doubled
  std::string what;           // what the line is, e.g. "standard input and output (...)"
  std::string framing_why;    // why that framing, in words
  RecognisedHost host;        // the host the run recognised
  std::string why;            // not ok: what was found instead, one line
  int error_number = 0;       // not ok: errno a use of it meets
};

/// The plan for the caller's line as the request says (see OpenCallerLine).
CallerLinePlan PlanCallerLine(const CallerLineRequest& request);

/// True when the terminal on standard input was made for the door: it is
/// the door's controlling terminal and the door or its parent leads that
/// session (a host relaying through a pty it opened for the door).
bool StdinTerminalMadeForDoor();

struct CallerLine {
  std::unique_ptr<RawTerminal> raw;  // a tty line's raw mode, undone when it goes
  std::unique_ptr<Line> line;  // nullptr when no usable line was found
  int in_fd = -1;              // the descriptors the line reads and writes
  int out_fd = -1;
  bool tty = false;            // the line is a terminal (put in raw mode for the run)
  std::string what;            // what the line is, e.g. "standard input (a terminal)"
  std::string framing;         // the framing and why, e.g. "telnet: a TCP socket the host handed over"
  std::string host;            // the host recognised and how, "" for none
  std::string why;             // no line: what was found instead, one line
  int error_number = 0;        // no line: errno of the failing call, 0 when none
};

/// Opens the caller's line as the request says. A tty line is put in raw
/// mode until the result's `raw` goes.
CallerLine OpenCallerLine(const CallerLineRequest& request);

/// What a descriptor is, in words for a report: "not open", "/dev/null",
/// "a regular file", "a pipe", "a terminal", "a connected socket",
/// "a listening socket", ...
std::string DescribeDescriptor(int fd);
