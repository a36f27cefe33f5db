// The one reader of the terminal's cursor-position answers (ESC[row;colR
// to a request ESC[6n): the ANSI probe of a direct logon and the probe of
// the caller's character set both ask through it, so an answer is always
// consumed here and never reaches the door as typed keys.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Door;

struct CursorPosition {
  int row = 1;
  int col = 1;
  bool operator==(const CursorPosition&) const = default;
};

/// How the reader reaches the caller's terminal: sending bytes, and taking
/// every byte waiting now (never waiting).
struct TerminalBytes {
  std::function<void(std::string_view)> send;
  std::function<std::string()> take;
};

/// The port the run drives: the FOSSIL driver or the open COM device.
TerminalBytes DrivenPortBytes(Door& door);

class CursorReplyReader {
 public:
  /// Waits in `door`'s one wait (the door outlives the reader).
  CursorReplyReader(Door& door, TerminalBytes io) : door_(door), io_(std::move(io)) {}

  /// Sends the request ESC[6n.
  void Ask();
  /// Sends other bytes between requests.
  void Send(std::string_view bytes) { io_.send(bytes); }
  /// Reads until `count` answers came in all or `ms` passed on the door's
  /// clock; true when they came.
  bool WaitFor(size_t count, int ms);

  /// The answers so far, in order.
  const std::vector<CursorPosition>& answers() const { return answers_; }
  /// True once any ESC arrived, an answer or not.
  bool escape_seen() const { return escape_seen_; }
  /// Takes the bytes that arrived and were no part of an answer (keys the
  /// caller typed meanwhile), in order.
  std::string TakeOther();

 private:
  void Take();
  void Feed(char c);

  Door& door_;
  TerminalBytes io_;
  std::vector<CursorPosition> answers_;
  bool escape_seen_ = false;
  std::string held_;   // the start of an escape sequence still arriving
  std::string other_;
};
