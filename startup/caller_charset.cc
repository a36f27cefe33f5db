#include "startup/caller_charset.h"

#include "door/ansi_text.h"
#include "door/cursor_reply.h"
#include "door/door_state.h"
#include "door/output.h"
#include "door/report.h"
#include "platform/dostext.h"
#include "serial/serial.h"

namespace {

// "ä": two bytes in UTF-8, so a terminal that is not UTF-8 moves two
// columns; one column wide in every UTF-8 terminal.
constexpr const char* kProbeCharacter = "\xc3\xa4";
constexpr int kProbeMs = 1000;

}  // namespace

CallerCharset ProbeCallerCharset(Door& door) {
  CursorReplyReader reader(door, DrivenPortBytes(door));
  reader.Ask();
  reader.Send(kProbeCharacter);
  reader.Ask();
  const bool both = reader.WaitFor(2, kProbeMs);
  door.input.CallerPending += reader.TakeOther();
  const auto& answers = reader.answers();
  if (!answers.empty()) {
    const CursorPosition& start = answers[0];
    reader.Send(AnsiLocate(static_cast<int16_t>(start.row), static_cast<int16_t>(start.col)) +
                "\x1b[K");
  }
  if (both && answers[1].row == answers[0].row && answers[1].col == answers[0].col + 1) {
    return CallerCharset::kUtf8;
  }
  return CallerCharset::kCp437;
}

void ApplyCallerCharset(Door& door, const std::string& value) {
  const std::string word = LowerCase(Trim(value));
  if (word.empty() || word == "cp437") return;  // the line passes bytes as they are
  CallerCharset charset = CallerCharset::kUtf8;
  if (word == "auto") {
    charset = ProbeCallerCharset(door);
  } else if (word != "utf-8" && word != "utf8") {
    ReportError(door, ReportCode::kCallerCharsetUnknown, "caller's character set: '" + QuotedExcerpt(value) + "' is not cp437, utf-8 or auto.");
  }
  door.serial.SetCallerCharset(charset);
}
