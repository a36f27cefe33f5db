// What kind of line the caller has: the host's word for it in DOOR32.SYS,
// how its bytes are framed, his terminal's character set, and who sets a
// terminal line's speed.
#pragma once

/// The comm types of a DOOR32.SYS (its first line).
inline constexpr int kDoor32Local = 0;
inline constexpr int kDoor32Serial = 1;
inline constexpr int kDoor32Telnet = 2;

/// How bytes are framed on the caller's line.
enum class Framing {
  kAuto,       // decided by the descriptor and the host (ResolveFraming)
  kRaw,        // every byte passes both ways
  kTelnet,     // telnet commands consumed on input, FFh doubled on output
  kDoubledFF,  // FFh doubled on output, nothing else: a pty a host copies to telnet as it is
};

/// The character set of the caller's terminal.
enum class CallerCharset { kCp437, kUtf8 };

/// Who sets a terminal line's speed: the door, from the drop file (a device
/// the door opened itself), or the host that handed the line over, whose
/// speed the line keeps for the whole run.
enum class LineSpeed { kSetByDoor, kKeptAsTheHostSetIt };
